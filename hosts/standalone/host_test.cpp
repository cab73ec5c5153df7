/*
 * Checks the standalone host through the library's C++ token views and through direct calls on its
 * operation table. Most tests parse a text into a Parsed, which owns the host, then compare the
 * trees' display, debug or dump text with fixed strings. Streams, trees and spans are handles into
 * that host's arenas, so a test keeps its host alive while it uses them and never mixes handles of
 * two hosts. The later tests cover failures reported through the table, the registry macros, and
 * nesting too deep for recursive code.
 */
#include "hosts/standalone/host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hosts/standalone/dump.h"
#include "library/tokens/token.h"

namespace kst::standalone {
namespace {

// A host with one parsed text, and the C++ view of its stream.
struct Parsed {
  // Declared before `stream`, whose initializer takes this host's table; members are built in the
  // order of their declaration.
  Host host;
  TokenStream stream{host.table(), 0};

  explicit Parsed(std::string_view text) {
    std::string error;
    kst_handle handle = host.parse(text, error);
    // An EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor. After a failed parse the test goes on with stream handle 0.
    EXPECT_NE(handle, 0u) << text << ": " << error;
    stream = TokenStream(host.table(), handle);
  }

  std::vector<TokenTree> trees() const {
    std::vector<TokenTree> out;
    TreeRun run = stream.trees();
    for (size_t i = 0; i < run.size(); ++i) out.push_back(run[i]);
    return out;
  }
  std::string dump() const { return canonical_dump(host.table(), stream.handle()); }
};

// Goes by the length, so the text need not end in a zero byte.
std::string_view text_of(kst_str text) { return {text.ptr, text.len}; }

// False for a tree that is not a punct: the optional is tested before it is read.
bool is_comma(const TokenTree& tree) {
  auto punct = tree.as_punct();
  return punct && punct->as_char() == ',';
}

TEST(StandaloneHost, TreesAsProcMacroSeesThem) {
  // Operators split into joint puncts, a lifetime into `'` and its name, a
  // doc comment into its attribute; each piece carries its span.
  Parsed parsed("a::b &'r#x /// c \"q\"\n//! d\n");
  EXPECT_EQ(parsed.dump(),
            "ident a\npunct : joint\npunct : alone\nident b\npunct & alone\npunct ' joint\n"
            "ident r#x\npunct # alone\ngroup []\n  ident doc\n  punct = alone\n"
            "  literal \" c \\\"q\\\"\"\npunct # alone\npunct ! alone\ngroup []\n  ident doc\n"
            "  punct = alone\n  literal \" d\"\n");
  std::vector<TokenTree> trees = parsed.trees();
  // The first nine trees only. Each colon of `::` has its own byte, but both pieces of the
  // lifetime carry all of 6..10, and the doc comment's `#`, group and contents all carry 11..20.
  // The quotes of the doc text are escaped once to make the literal and once more by the debug
  // form.
  const char* debugs[] = {
      "Ident { ident: \"a\", span: #0 bytes(0..1) }",
      "Punct { ch: ':', spacing: Joint, span: #0 bytes(1..2) }",
      "Punct { ch: ':', spacing: Alone, span: #0 bytes(2..3) }",
      "Ident { ident: \"b\", span: #0 bytes(3..4) }",
      "Punct { ch: '&', spacing: Alone, span: #0 bytes(5..6) }",
      "Punct { ch: '\\'', spacing: Joint, span: #0 bytes(6..10) }",
      "Ident { ident: \"r#x\", span: #0 bytes(6..10) }",
      "Punct { ch: '#', spacing: Alone, span: #0 bytes(11..20) }",
      "Group { delimiter: Bracket, stream: TokenStream [Ident { ident: \"doc\", span: #0 "
      "bytes(11..20) }, "
      "Punct { ch: '=', spacing: Alone, span: #0 bytes(11..20) }, Literal { kind: Str, symbol: "
      "\" c \\\\\\\"q\\\\\\\"\", suffix: None, span: #0 bytes(11..20) }], span: #0 bytes(11..20) }",
  };
  ASSERT_EQ(trees.size(), 12u);
  for (size_t i = 0; i < std::size(debugs); ++i) EXPECT_EQ(trees[i].debug(), debugs[i]);
  // The expander counts trees from the lexer's tokens as the host makes them.
  List<lex::Token> tokens;
  lex::Error error;
  ASSERT_TRUE(lex::tokenize("a::b &'r#x /// c \"q\"\n//! d\n", tokens, error));
  size_t counted = 0;
  // The count is of top-level trees: `::` and the lifetime give two each, `///` gives `#` and a
  // group, `//!` gives `#`, `!` and a group. With `a`, `b` and `&` that is 1+2+1+1+2+2+3 = 12.
  for (const lex::Token& token : tokens) counted += tree_count(token);
  EXPECT_EQ(counted, trees.size());
}

TEST(StandaloneHost, DebugOfLiterals) {
  // The symbol leaves out prefix, quotes, hashes and suffix, while the span covers them all:
  // `0xffu8` has symbol `0xff` and bytes 0..6. Raw kinds carry their number of hashes. The last
  // case shows that a literal's combining accent stays decomposed, unlike an identifier's, and is
  // escaped in debug text.
  const std::pair<const char*, const char*> cases[] = {
      {"1", "Literal { kind: Integer, symbol: \"1\", suffix: None, span: #0 bytes(0..1) }"},
      {"0xffu8",
       "Literal { kind: Integer, symbol: \"0xff\", suffix: Some(\"u8\"), span: #0 bytes(0..6) }"},
      {"1.5f32",
       "Literal { kind: Float, symbol: \"1.5\", suffix: Some(\"f32\"), span: #0 bytes(0..6) }"},
      {"'a'", "Literal { kind: Char, symbol: \"a\", suffix: None, span: #0 bytes(0..3) }"},
      {"b'\\''", "Literal { kind: Byte, symbol: \"\\\\'\", suffix: None, span: #0 bytes(0..5) }"},
      {"\"s\"x", "Literal { kind: Str, symbol: \"s\", suffix: Some(\"x\"), span: #0 bytes(0..4) }"},
      {"r#\"a\"#",
       "Literal { kind: StrRaw(1), symbol: \"a\", suffix: None, span: #0 bytes(0..6) }"},
      {"b\"a\"", "Literal { kind: ByteStr, symbol: \"a\", suffix: None, span: #0 bytes(0..4) }"},
      {"br##\"a\"##",
       "Literal { kind: ByteStrRaw(2), symbol: \"a\", suffix: None, span: #0 bytes(0..9) }"},
      {"c\"a\"", "Literal { kind: CStr, symbol: \"a\", suffix: None, span: #0 bytes(0..4) }"},
      {"cr\"a\"",
       "Literal { kind: CStrRaw(0), symbol: \"a\", suffix: None, span: #0 bytes(0..5) }"},
      {"\"e\xCC\x81\"",
       "Literal { kind: Str, symbol: \"e\\u{301}\", suffix: None, span: #0 bytes(0..5) }"},
  };
  for (const auto& [text, debug] : cases) {
    Parsed parsed(text);
    EXPECT_EQ(parsed.trees().at(0).debug(), debug) << text;
    EXPECT_EQ(parsed.trees().at(0).to_string(), text);  // a literal displays as written
  }
}

TEST(StandaloneHost, GroupsDisplayAndNest) {
  Parsed parsed("f({x}, [ ]) {y}");
  std::vector<TokenTree> trees = parsed.trees();
  ASSERT_EQ(trees.size(), 3u);
  // A nested brace group keeps the spacing of its source, so `{x}` stays tight here.
  EXPECT_EQ(trees[1].to_string(), "({x}, [])");
  EXPECT_EQ(trees[2].to_string(), "{ y }");  // a group alone prints with spaced braces, as rustc's
  EXPECT_EQ(trees[2].debug(),
            "Group { delimiter: Brace, stream: TokenStream [Ident { ident: \"y\", span: #0 "
            "bytes(13..14) }], "
            "span: #0 bytes(12..15) }");
  Group parameters = *trees[1].as_group();
  EXPECT_EQ(parameters.delimiter(), Delimiter::Parenthesis);
  // The same `{x}` now stands at the top level of the displayed stream, where it prints with
  // spaces, as `{y}` does above.
  EXPECT_EQ(parameters.stream().to_string(), "{ x }, []");
  EXPECT_EQ(trees[2].as_group()->delimiter(), Delimiter::Brace);
}

TEST(StandaloneHost, StreamsAreBuiltByPushing) {
  Parsed parsed("a b [c]");
  const kst_host* host = parsed.host.table();
  std::vector<TokenTree> trees = parsed.trees();
  TokenStream built = TokenStream::empty(host);
  EXPECT_EQ(built.to_string(), "");
  Cursor before = built.cursor();  // a list handed out stays as it was
  built.push(trees[2]);
  built.push(trees[0]);
  // Pushing a stream appends its trees, here `a b [c]`, not one nested tree.
  built.push(parsed.stream);
  EXPECT_TRUE(before.at_end());
  EXPECT_EQ(built.to_string(), "[c] a a b [c]");
  EXPECT_EQ(parsed.stream.to_string(), "a b [c]");  // the pushed stream is unchanged

  // A group's stream is a new stream each time: pushing into it leaves the group alone.
  Group group = *trees[2].as_group();
  TokenStream inner = group.stream();
  inner.push(trees[0]);
  EXPECT_EQ(inner.to_string(), "c a");
  EXPECT_EQ(group.stream().to_string(), "c");
  EXPECT_EQ(trees[2].to_string(), "[c]");
}

TEST(StandaloneHost, RunsOfTreesDisplayAndPushAsOneStream) {
  Parsed parsed("a::b, (c) d");
  Cursor cursor = parsed.stream.cursor();
  TreeList path(parsed.host.table());
  while (!cursor.at_end() && !is_comma(*cursor.peek())) path.push_back(*cursor.next());
  // The loop stops in front of the comma, leaving `a`, two colons and `b`.
  ASSERT_EQ(path.size(), 4u);
  EXPECT_EQ(path.to_string(), "a :: b");
  EXPECT_EQ(TreeRun(path).from(3).to_string(), "b");
  EXPECT_EQ(path[1].as_punct()->spacing(), kst::Spacing::Joint);
  // Steps over the comma, so that the rest begins at `(c)`.
  cursor.next();
  TokenStream built = TokenStream::empty(parsed.host.table());
  // Moves the cursor to its end as well as filling `built`; the path pushed next therefore comes
  // last.
  cursor.take_rest(built);
  built.push(path);
  EXPECT_TRUE(cursor.at_end());
  EXPECT_EQ(built.to_string(), "(c) d a :: b");
  // A null pointer is a valid run when the count is 0.
  EXPECT_EQ(TreeRun(parsed.host.table(), nullptr, 0).to_string(), "");
}

TEST(StandaloneHost, DisplayRegluesPunctuation) {
  // Joint puncts pushed one by one print as the operator again, and `'` with
  // a name as a lifetime.
  Parsed parsed("x::y 'a ..= z");
  TokenStream built = TokenStream::empty(parsed.host.table());
  built.push(parsed.stream);
  // `::` gets spaces that the source lacks, since the printer's spacing rules make no exception
  // for it.
  EXPECT_EQ(built.to_string(), "x :: y 'a ..= z");
}

TEST(StandaloneHost, NewIdentifiers) {
  Parsed parsed("main");
  TokenTree original = parsed.trees().at(0);
  Ident made = Ident::make(parsed.host.table(), "amain", original.span());
  EXPECT_EQ(made.to_string(), "amain");
  // The span is that of the original `main`, four bytes, whatever the length of the new name.
  EXPECT_EQ(made.debug(), "Ident { ident: \"amain\", span: #0 bytes(0..4) }");
  Ident composed = Ident::make(parsed.host.table(), "e\xCC\x81", original.span());
  EXPECT_EQ(composed.to_string(), "\xC3\xA9");  // identifiers are in NFC, as rustc makes them

  // The table itself refuses what is not one plain identifier.
  const kst_host* table = parsed.host.table();
  kst_handle span = original.span().handle();
  // A raw identifier, two tokens, nothing, a number and a lifetime: each must be refused, though
  // some of them would parse as a stream.
  for (const char* bad : {"r#a", "a b", "", "1", "'a"}) {
    kst_tree out{};
    EXPECT_EQ(table->ident_new(table->ctx, {bad, std::strlen(bad)}, span, &out), KST_FAILED) << bad;
    kst_str reason{};
    ASSERT_EQ(table->error_message(table->ctx, &reason), KST_OK);
    EXPECT_EQ(text_of(reason), "`" + std::string(bad) + "` is not a valid identifier");
  }
}

TEST(StandaloneHost, ParsesTextAtASpan) {
  // Every token of the text is where the span is, inside groups too; the
  // text is otherwise read as it would be anywhere.
  Parsed parsed("value");
  Span value = parsed.trees().at(0).span();
  TokenStream spanned = TokenStream::parse_valid(parsed.host.table(), "a::b(c)", value);
  // No space comes before `(`, because `b` is an identifier that is not a reserved word.
  EXPECT_EQ(spanned.to_string(), "a :: b(c)");
  TreeRun trees = spanned.trees();
  ASSERT_EQ(trees.size(), 5u);
  EXPECT_EQ(trees[1].debug(), "Punct { ch: ':', spacing: Joint, span: #0 bytes(0..5) }");
  EXPECT_EQ(trees[4].debug(),
            "Group { delimiter: Parenthesis, stream: TokenStream [Ident { ident: \"c\", span: #0 "
            "bytes(0..5) }], span: #0 bytes(0..5) }");
  // Without a span, the tokens keep their own places in the new text.
  EXPECT_EQ(TokenStream::parse_valid(parsed.host.table(), "a").trees()[0].debug(),
            "Ident { ident: \"a\", span: #0 bytes(0..1) }");
}

TEST(StandaloneHost, BadHandlesFailWithAReason) {
  Parsed parsed("a");
  const kst_host* table = parsed.host.table();
  kst_handle ident = parsed.trees().at(0).handle();
  kst_handle stream = parsed.stream.handle();
  // Call it straight after the failing operation: the host keeps one last error, which a later
  // failure replaces.
  auto reason = [&]() {
    kst_str text{};
    table->error_message(table->ctx, &text);
    return std::string(text_of(text));
  };
  kst_str out{};
  kst_tree not_a_tree{};
  // Streams, trees and spans share one numbering, so a handle can exist and still be of the wrong
  // kind.
  not_a_tree.handle = stream;
  EXPECT_EQ(table->trees_display(table->ctx, &not_a_tree, 1, &out), KST_FAILED);
  EXPECT_EQ(reason(), "handle " + std::to_string(stream) + " is not a token tree");
  EXPECT_EQ(table->tree_display(table->ctx, 0, &out), KST_FAILED);
  EXPECT_EQ(reason(), "no value has handle 0");
  EXPECT_EQ(table->tree_display(table->ctx, 999, &out), KST_FAILED);
  EXPECT_EQ(reason(), "no value has handle 999");
  kst_handle handle = 0;
  // A tree, but not a group: the kind of tree is checked after the kind of handle.
  EXPECT_EQ(table->group_stream(table->ctx, ident, &handle), KST_FAILED);
  EXPECT_EQ(reason(), "handle " + std::to_string(ident) + " is not a group");
  EXPECT_EQ(table->stream_push_trees(table->ctx, stream, &not_a_tree, 1), KST_FAILED);
  EXPECT_EQ(reason(), "handle " + std::to_string(stream) + " is not a token tree");
  kst_tree tree = parsed.trees().at(0).raw();
  EXPECT_EQ(table->stream_push_trees(table->ctx, ident, &tree, 1), KST_FAILED);
  EXPECT_EQ(reason(), "handle " + std::to_string(ident) + " is not a stream");
  // A null output pointer is reported as a failure, not written through.
  EXPECT_EQ(table->stream_new(table->ctx, nullptr), KST_FAILED);
  const char text[] = "\"open";
  // The length 5 leaves out the terminating zero. The error's 1:1 is the opening quote, not the
  // end of the text.
  EXPECT_EQ(table->stream_parse(table->ctx, {text, 5}, 0, &handle), KST_FAILED);
  EXPECT_EQ(reason(), "unterminated double quote string at 1:1");
  // The host stays usable after a failure.
  EXPECT_EQ(table->stream_new(table->ctx, &handle), KST_OK);
}

TEST(StandaloneHost, ParsesAsRustcReadsSource) {
  // A byte order mark, a shebang line and CRLF line ends are read away first;
  // identifiers come out in NFC.
  Parsed parsed("\xEF\xBB\xBF#!/bin/run\r\n\"a\r\nb\" e\xCC\x81");
  // The shebang line gives no tokens, and the CRLF inside the string literal becomes a single line
  // feed.
  EXPECT_EQ(parsed.dump(), "literal \"a\nb\"\nident \xC3\xA9\n");
}

TEST(StandaloneHost, RunsRegistryMacros) {
  EXPECT_EQ(find_macro("main"), 0u);
  EXPECT_EQ(find_macro("test"), 1u);
  EXPECT_EQ(find_macro("CapabilityTrait"), 2u);
  // Names match by exact case.
  EXPECT_FALSE(find_macro("Main"));

  Host host;
  std::string error;
  kst_handle args = host.parse("\"Hello\"", error);
  kst_handle item = host.parse("async fn start() {}", error);
  // The attribute's arguments come first, then the item.
  Host::Expansion failed = host.expand(0, {args, item});
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure(), "[kestrelon::main] expected `main`, found `start`");
  // A wrong number of streams comes back as an ordinary failure with a message.
  Host::Expansion wrong = host.expand(0, {item});
  EXPECT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.failure(), "[kestrelon::main] called with the wrong number of input streams");
}

TEST(StandaloneHost, DeepNestingWithoutRecursion) {
  // Deep enough that a parser or printer with one call per level would be likely to exhaust the
  // stack.
  const size_t depth = 100000;
  std::string text = std::string(depth, '[') + "x" + std::string(depth, ']');
  Parsed parsed(text);
  // Down to the innermost group, one group stream at a time.
  TokenTree tree = parsed.trees().at(0);
  // Starts at 1 because `tree` is already the outermost group: for `[[[x]]]`, depth 3, two steps
  // reach `[x]`.
  for (size_t level = 1; level < depth; ++level) tree = tree.as_group()->stream().trees()[0];
  EXPECT_EQ(tree.to_string(), "[x]");
  // Each list holds one tree, so the printer is given no breaks and all 200001 characters stay on
  // one line.
  EXPECT_EQ(parsed.stream.to_string(), text);
  // A view is enough although the tree is a temporary: the text belongs to the host.
  std::string_view debug = parsed.trees().at(0).debug();
  EXPECT_EQ(debug.substr(0, 70),
            "Group { delimiter: Bracket, stream: TokenStream [Group { delimiter: Br");
  // Each level adds fixed wording and two offsets of at most six digits, so the size must grow
  // linearly with depth.
  EXPECT_LT(debug.size(), 100 * depth);
}

}  // namespace
}  // namespace kst::standalone
