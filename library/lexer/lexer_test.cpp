/*
 * Runs the lexer over short texts and compares the whole outcome, tokens or error, with what is
 * written beside each text. Most tests are tables of cases that `check` walks: `lexed` calls
 * `tokenize`, prints the tokens or the error as one string, and that string is compared. Tests
 * about byte offsets, matching indices or very long texts call `tokenize` themselves and look into
 * the token list, and the smaller helpers of the lexer are called directly. The tests share no
 * state, so their order does not matter.
 */
#include "library/lexer/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace std::string_literals;

namespace kst::lex {
namespace {

// The name comes from the kind stored in the token, not from the prefix in the text, so a literal
// with the right bytes but the wrong kind still fails its case.
const char* literal_name(LiteralKind kind) {
  switch (kind) {
    case LiteralKind::Integer:
      return "int";
    case LiteralKind::Float:
      return "float";
    case LiteralKind::Char:
      return "char";
    case LiteralKind::Byte:
      return "byte";
    case LiteralKind::Str:
      return "str";
    case LiteralKind::StrRaw:
      return "rawstr";
    case LiteralKind::ByteStr:
      return "bytestr";
    case LiteralKind::ByteStrRaw:
      return "rawbytestr";
    case LiteralKind::CStr:
      return "cstr";
    case LiteralKind::CStrRaw:
      return "rawcstr";
  }
  // Reached when the value is none of the kinds above; every path then returns a string, and a
  // stray kind shows up as `?` in the comparison.
  return "?";
}

// The tokens of `text` in a short form: `a` an identifier, `r#a` a raw one,
// `'a` a lifetime, `+` an alone punct and `+~` a joint one, `str:"a"` a
// literal after its kind (`|x` before its suffix, the kind `rawstr2` for two
// hashes), `(` and `)` delimiters, `doc"..."` a doc comment (`!doc`, `*doc`
// for inner and block ones). A lex error gives "error: MESSAGE at LINE:COLUMN".
std::string lexed(std::string_view text) {
  List<Token> tokens;
  Error error;
  // On failure the tokens found so far are ignored and the error alone is the result. The offset
  // is turned into a line and column of the same text that was passed in, so it has to count any
  // byte order mark and carriage returns there.
  if (!tokenize(text, tokens, error)) {
    // The view points into a temporary string, which lives until the end of this statement; the
    // bytes are copied into the result before that.
    return std::string(
        ("error: " + error.message + " at " + line_column(text, error.offset)).view());
  }
  std::string out;
  for (const Token& token : tokens) {
    // The space goes between tokens, so a text without tokens gives an empty string and no
    // expected string ends in a space.
    if (!out.empty()) out += " ";
    // The piece is cut out of the given text by the token's own offsets, so a wrong `begin` or
    // `end` changes the output even when the kind is right.
    std::string_view lexeme = text.substr(token.begin, token.end - token.begin);
    switch (token.kind) {
      case TokenKind::Ident:
      case TokenKind::RawIdent:
      case TokenKind::Lifetime:
      case TokenKind::Open:
      case TokenKind::Close:
        out += lexeme;
        break;
      case TokenKind::Punct:
        out += lexeme;
        // The mark belongs to the earlier of two puncts: `->` prints as `-~ >`, and `- >` would
        // print as `- >`.
        if (token.joint) out += "~";
        break;
      case TokenKind::Literal:
        out += literal_name(token.literal);
        // A count of zero is left out, so `r"a"` starts with `rawstr:` and `r##"a"##` with
        // `rawstr2:`.
        if (token.hashes != 0) out += std::to_string(token.hashes);
        out += ":";
        // `suffix` is an offset in the text, not in the lexeme, so `begin` is taken off first. In
        // `1 1u8` the second token has begin 2, suffix 3 and end 5, which gives `1` here and `u8`
        // after the bar.
        out += lexeme.substr(0, token.suffix - token.begin);
        // A suffix that starts where the token ends means there is none; the bar is then left out.
        if (token.suffix != token.end)
          out += "|" + std::string(lexeme.substr(token.suffix - token.begin));
        break;
      case TokenKind::DocComment:
        out += token.inner ? "!" : "";
        out += token.block ? "*" : "";
        out += "doc\"" + std::string(doc_comment_body(lexeme)) + "\"";
        break;
    }
  }
  return out;
}

// Both fields are `std::string`, which carries its own length, so a case can hold a NUL byte when
// its literal is written with the `s` suffix, as in `"\"\0\""s`.
struct Case {
  std::string text;
  std::string tokens;
};

// The size is deduced from the table, so rows can be added without touching a count. EXPECT_EQ
// does not stop the loop: one run reports each failing row along with its text.
template <size_t N>
void check(const Case (&cases)[N]) {
  for (const Case& c : cases) EXPECT_EQ(lexed(c.text), c.tokens) << "text: " << c.text;
}

// A raw identifier takes one `r#` and one name. `r#r#x` is therefore `r#r`, then a lone `#`, then
// `x`, and a quote right after `r#a` starts a new string instead of making an unknown prefix.
TEST(Lexer, Identifiers) {
  const Case cases[] = {
      {"a _ __ _x fn self Self", "a _ __ _x fn self Self"},
      {"r#fn r#r#x", "r#fn r#r # x"},
      {"r#a\"x\"", "r#a str:\"x\""},
      {"é ﬁ Ⅸ a·b a1", "é ﬁ Ⅸ a·b a1"},
      // Unicode 17.0, as rustc 1.95: a letter new in 16.0 (U+1C89), one new in
      // 17.0 (U+088F), and the zero-width joiner as a continuation (15.1).
      {"\u1C89 \u088F a\u200Db", "\u1C89 \u088F a\u200Db"},
      {"r b c br cr", "r b c br cr"},
  };
  check(cases);
}

// What follows the first character decides between a lifetime and a character: `'a ` is a
// lifetime, while `'a'` is a character and an `x` right after it becomes its suffix.
TEST(Lexer, Lifetimes) {
  const Case cases[] = {
      {"'a 'static '_ 'é 'r#a", "'a 'static '_ 'é 'r#a"},
      {"&'a T", "& 'a T"},  // a lifetime is no punct: `&` stays alone
      {"'a' 'a'x", "char:'a' char:'a'|x"},
  };
  check(cases);
}

// The base decides what a letter means. In `0x1e5` the `e` is a digit, in `1e5` it starts an
// exponent, and in `0b1f32` the `f` starts a suffix. A number has one exponent at most, so the
// second `e1` of `1e1e1` is left over as a suffix.
TEST(Lexer, Numbers) {
  const Case cases[] = {
      {"1 1_ 01 0_0 1u8 1_u8 1f32 1é",
       "int:1 int:1_ int:01 int:0_0 int:1|u8 int:1_|u8 int:1|f32 int:1|é"},
      {"0x_1 0xffu8 0x1e5 0b1010u8 0b1f32 0o7",
       "int:0x_1 int:0xff|u8 int:0x1e5 int:0b1010|u8 int:0b1|f32 int:0o7"},
      {"1.5 1. 1e5 1E-5 1e+5 1e_5 1.0f64 1.0_f64 1e1e1",
       "float:1.5 float:1. float:1e5 float:1E-5 float:1e+5 float:1e_5 float:1.0|f64 float:1.0_|f64 "
       "float:1e1|e1"},
      // A point followed by a point or an identifier is no part of the number.
      {"0..1", "int:0 .~ . int:1"},
      {"1.e3 1.foo 1._x", "int:1 . e3 int:1 . foo int:1 . _x"},
      {"1.0.0 x.0.1", "float:1.0 . int:0 x . float:0.1"},
      {"1e5.0 0xe+1", "float:1e5 . int:0 int:0xe + int:1"},
  };
  check(cases);
}

TEST(Lexer, CharactersAndBytes) {
  const Case cases[] = {
      {R"('a' '\n' '\'' '"' '\x7f' '\u{1F600}' '\u{00_0041}' '\u{1_}')",
       R"(char:'a' char:'\n' char:'\'' char:'"' char:'\x7f' char:'\u{1F600}' char:'\u{00_0041}' )"
       R"(char:'\u{1_}')"},
      {R"(b'a' b'\x80' b'\xff' b'\'')", R"(byte:b'a' byte:b'\x80' byte:b'\xff' byte:b'\'')"},
      {"'\xCC\x81'", "char:'\xCC\x81'"},  // a lone combining mark is one character
  };
  check(cases);
}

TEST(Lexer, Strings) {
  // 255 is the highest number of hashes accepted; the errors test tries 256, so the two together
  // pin the limit from both sides.
  std::string hashes(255, '#');
  const Case cases[] = {
      {R"("a" "\"" "'" "\0" "\u{10FFFF}" "é")",
       R"(str:"a" str:"\"" str:"'" str:"\0" str:"\u{10FFFF}" str:"é")"},
      {"\"\0\""s, "str:\"\0\""s},
      {"\"a\\\n   b\"", "str:\"a\\\n   b\""},          // a line continuation
      {"\"a\\\n \r  b\"", "str:\"a\\\n \r  b\""},      // it skips a carriage return too
      {"\"\\\n\xC2\xA0x\"", "str:\"\\\n\xC2\xA0x\""},  // white space it does not skip is kept
      {"\"a\"x \"a\"_x", "str:\"a\"|x str:\"a\"|_x"},
      {"\"a\"r#x", "str:\"a\"|r # x"},
      {R"(b"a\xff" br"a" br##"a"## c"a" c"é" c"\xff" cr#"é"#)",
       R"(bytestr:b"a\xff" rawbytestr:br"a" rawbytestr2:br##"a"## cstr:c"a" cstr:c"é" )"
       R"(cstr:c"\xff" rawcstr1:cr#"é"#)"},
      {R"(r"a" r#"a"# r##"a"#b"## r"\")",
       R"(rawstr:r"a" rawstr1:r#"a"# rawstr2:r##"a"#b"## rawstr:r"\")"},
      {R"(r#"x"##)", R"(rawstr1:r#"x"# #)"},  // a raw string ends at its own number of `#`
      {"r" + hashes + "\"x\"" + hashes, "rawstr255:r" + hashes + "\"x\"" + hashes},
  };
  check(cases);
}

TEST(Lexer, Comments) {
  const Case cases[] = {
      {"a // x\nb /* c */ d", "a b d"},
      {"/* /* nested */ */ x", "x"},
      {"////x\n/***/ /**/ /***x*/ x", "x"},  // four slashes and three stars are ordinary
      {"/// a\n//! b\n/** c */ /*! d */", "doc\" a\" !doc\" b\" *doc\" c \" !*doc\" d \""},
      {"///\n//!\n/*!*/ /** */", "doc\"\" !doc\"\" !*doc\"\" *doc\" \""},
      {"/*!/**/*/", "!*doc\"/**/\""},
      {"/**/*/", "*~ /"},
      {"// a\rb\n/* c\rd */x", "x"},  // a bare CR is fine in an ordinary comment
      {"///\xE2\x80\xAE x", "doc\"\xE2\x80\xAE x\""},
  };
  check(cases);
}

// Operators are not glued together: each character is a token of its own, and the joint mark tells
// whether another punct follows with nothing in between. `<<=` gives two joint tokens and a last
// one that is alone.
TEST(Lexer, PunctSpacing) {
  const Case cases[] = {
      {"a::b -> c", "a :~ : b -~ > c"},
      {"<<= >>= ..= ... => <- != ##", "<~ <~ = >~ >~ = .~ .~ = .~ .~ . =~ > <~ - !~ = #~ #"},
      {"+-*/%^&|@.,;:#$?~=!<>", "+~ -~ *~ /~ %~ ^~ &~ |~ @~ .~ ,~ ;~ :~ #~ $~ ?~ ~~ =~ !~ <~ >"},
      {"+ +", "+ +"},
      {"+/**/+ +//c\n+", "+ + + +"},  // a comment counts as space
      // Literals, lifetimes and doc comments are not punctuation.
      {"+'a' +'a -/// d\n", "+ char:'a' + 'a - doc\" d\""},
      {"#[x] #\"x\" a(+)", "# [ x ] # str:\"x\" a ( + )"},
  };
  check(cases);
}

// `match` on an opening token holds the index of its closing token in the list, not a byte offset.
// The eight tokens here have indices 0 to 7, so the outer pair is 0 and 5 and the final `()` is 6
// and 7.
TEST(Lexer, Delimiters) {
  List<Token> tokens;
  Error error;
  // ASSERT rather than EXPECT, since the lines below index into the list and a failed lex may have
  // left it short.
  ASSERT_TRUE(tokenize("( [ { } ] ) ()", tokens, error));
  EXPECT_EQ(tokens[0].match, 5u);
  EXPECT_EQ(tokens[1].match, 4u);
  EXPECT_EQ(tokens[2].match, 3u);
  EXPECT_EQ(tokens[6].match, 7u);
}

// Delimiters are matched with a list of open ones instead of recursion, so the depth of the text
// must not become depth of the call stack. A hundred thousand levels would show a change that
// breaks this.
TEST(Lexer, DeepNesting) {
  const size_t depth = 100000;
  std::string text = std::string(depth, '(') + "x" + std::string(depth, ')');
  List<Token> tokens;
  Error error;
  ASSERT_TRUE(tokenize(text, tokens, error)) << error.message.view();
  EXPECT_EQ(tokens.size(), 2 * depth + 1);
  // The openers take indices 0 to 99999, `x` takes 100000, and the closers run from 100001 to
  // 200000, so the first opener belongs to index 200000.
  EXPECT_EQ(tokens[0].match, 2 * depth);
  // Closers pair with the innermost opener still waiting. With 99999 of them left, each inner
  // opener finds its partner and the very first one stays open, hence the offset 0 below.
  text.pop_back();
  EXPECT_FALSE(tokenize(text, tokens, error));
  EXPECT_EQ(error.message.view(), "unclosed delimiter `(`");
  EXPECT_EQ(error.offset, 0u);  // the outermost one lost its closing delimiter
}

// A shebang line leaves no token behind, and a text that is nothing but `#!` is such a line as a
// whole. Whether `#!` starts one depends on the next token after white space and ordinary
// comments: `[` makes it an attribute.
TEST(Lexer, StartOfText) {
  const Case cases[] = {
      {"#!x\nfoo", "foo"},  // a shebang line
      {"#!", ""},
      {"#!/usr/bin/env run\n#![allow(x)]\nfn", "#~ ! [ allow ( x ) ] fn"},
      {"#![x]", "#~ ! [ x ]"},  // an inner attribute is not one
      {"#! [x]", "#~ ! [ x ]"},
      {"#!/*c*/[x]", "#~ ! [ x ]"},
      {"#!//c\n[x]", "#~ ! [ x ]"},
      {" #!x", "#~ ! x"},  // only at the very start
      {"\xEF\xBB\xBF"
       "foo",
       "foo"},  // a byte order mark
      {"\xEF\xBB\xBF#!x\nfoo", "foo"},
      {"---\nfoo\n---\n", "-~ -~ - foo -~ -~ -"},  // no front matter in this edition
  };
  check(cases);
}

TEST(Lexer, LineEnds) {
  // A CR before a LF counts for nothing, as rustc normalizes line ends first;
  // offsets stay those of the text as given.
  List<Token> tokens;
  Error error;
  ASSERT_TRUE(
      tokenize("\xEF\xBB\xBF"
               "a\r\n\"x\r\ny\"\r\n/// d\r\nb",
               tokens, error));
  ASSERT_EQ(tokens.size(), 4u);
  // The mark at the start takes 3 bytes, so `a` is at 3, its CR and LF at 4 and 5, and the string
  // opens at 6. The string spans 6 bytes with the CR LF inside it, which puts its end at 12.
  EXPECT_EQ(tokens[0].begin, 3u);
  EXPECT_EQ(tokens[1].begin, 6u);
  EXPECT_EQ(tokens[1].end, 12u);
  EXPECT_EQ(tokens[1].suffix, 12u);  // no suffix: its end, not past the CR that follows
  EXPECT_EQ(tokens[2].begin, 14u);
  EXPECT_EQ(tokens[2].end, 19u);
  EXPECT_EQ(tokens[3].begin, 21u);
  // The CR at 1 belongs to a line end and is dropped before lexing, while the one at 5 stands
  // alone inside the string. The fault is still reported at 5, its place in the text as given.
  ASSERT_FALSE(tokenize("a\r\n\"x\ry\"", tokens, error));
  EXPECT_EQ(error.offset, 5u);
  // Line ends are replaced in one pass, without looking at the result again: of `\r\r\n` the
  // second CR goes and the first stays, although it now stands before the LF. The CR at the very
  // end stays as well.
  EXPECT_EQ(normalized("\xEF\xBB\xBF"
                       "a\r\nb\r\r\nc\r")
                .view(),
            "a\nb\r\nc\r");
}

TEST(Lexer, ManyLineEnds) {
  // Offsets after many dropped CRs: line i is `xi` at 4 * i, then a token
  // after the last line, a fault past it and one at a line feed.
  std::string text;
  for (int i = 0; i < 10; ++i) text += "x" + std::to_string(i) + "\r\n";
  List<Token> tokens;
  Error error;
  // Ten lines of 4 bytes fill offsets 0 to 39, so the added `+` is at 40, although ten bytes were
  // dropped before it.
  ASSERT_TRUE(tokenize(text + "+", tokens, error));
  ASSERT_EQ(tokens.size(), 11u);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(tokens[i].begin, 4 * i);
    // The end is that of the two characters, before the dropped CR; mapping it to the far side of
    // the CR would give `4 * i + 3`.
    EXPECT_EQ(tokens[i].end, 4 * i + 2);
  }
  EXPECT_EQ(tokens[10].begin, 40u);
  ASSERT_FALSE(tokenize(text + "\r\n'", tokens, error));
  EXPECT_EQ(error.offset, 42u);
  EXPECT_EQ(line_column(text + "\r\n'", error.offset).view(), "12:1");
  ASSERT_FALSE(tokenize(text + "'\r\n'", tokens, error));
  EXPECT_EQ(error.message.view(), "character constant must be escaped: `\\n`");
  EXPECT_EQ(error.offset, 42u);  // the line feed, not the CR before it
}

// `\r\r\n\n\r` covers three cases at once: a CR before another CR stays, the CR before the LF
// goes, and a CR at the end of the text stays.
TEST(Lexer, Normalized) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"\r\n", "\n"},
      {"\r\n\r\na\r\n", "\n\na\n"},
      {"\r\r\n\n\r", "\r\n\n\r"},  // a CR that precedes a CR stays
      {"\xEF\xBB\xBF", ""},
      {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},  // a byte order mark only at the start
  };
  for (const auto& [text, plain] : cases) EXPECT_EQ(normalized(text).view(), plain) << text;
}

// The position is part of what is tested. Faults of a whole token, such as a missing end, point at
// its first byte, and faults inside a literal point at the character or the backslash of the
// escape. Lexing stops at the first fault, so `r#Self r#crate` reports `Self` alone.
TEST(Lexer, Errors) {
  const Case cases[] = {
      // Literals that do not end
      {"x = \"a", "error: unterminated double quote string at 1:5"},
      {"\"\\", "error: unterminated double quote string at 1:1"},
      {"b\"x", "error: unterminated double quote byte string at 1:1"},
      {"c\"x", "error: unterminated C string at 1:1"},
      {"r\"x", "error: unterminated raw string at 1:1"},
      {"r#\"x\"", "error: unterminated raw string at 1:1"},
      {"'", "error: unterminated character literal at 1:1"},
      {"'\\", "error: unterminated character literal at 1:1"},
      {"b'x", "error: unterminated byte constant at 1:1"},
      {"/* a /* b */", "error: unterminated block comment at 1:1"},
      {"/** a", "error: unterminated block doc-comment at 1:1"},
      {"r#~",
       "error: found invalid character; only `#` is allowed in raw string delimitation: ~ at 1:3"},
      {"r#",
       "error: found invalid character; only `#` is allowed in raw string delimitation: \\u{0} at "
       "1:3"},
      {"r##x",
       "error: found invalid character; only `#` is allowed in raw string delimitation: x at 1:4"},
      // Characters
      {"''", "error: empty character literal at 1:2"},
      {"'ab'", "error: character literal may only contain one codepoint at 1:2"},
      {"'r#a'", "error: character literal may only contain one codepoint at 1:1"},
      {"'''", "error: character constant must be escaped: `'` at 1:2"},
      {"'\t'", "error: character constant must be escaped: `\\t` at 1:2"},
      {"'\n'", "error: character constant must be escaped: `\\n` at 1:2"},
      {"b'\t'", "error: byte constant must be escaped: `\\t` at 1:3"},
      {"b'\xC3\xA9'", "error: non-ASCII character in byte literal at 1:3"},
      {"'\\x80'", "error: out of range hex escape at 1:2"},
      {"b'\\u{41}'", "error: unicode escape in byte string at 1:3"},
      {"'\\\n'", "error: unknown character escape: `\\n` at 1:2"},
      // Escapes
      {R"("\q")", "error: unknown character escape: `q` at 1:2"},
      {R"("\x0")", "error: numeric character escape is too short at 1:2"},
      {R"("\xg0")", "error: invalid character in numeric character escape: `g` at 1:2"},
      {R"("\x80")", "error: out of range hex escape at 1:2"},
      {R"("\u41")", "error: incorrect unicode escape sequence at 1:2"},
      {R"("\u{}")", "error: empty unicode escape at 1:2"},
      {R"("\u{_1}")", "error: invalid start of unicode escape: `_` at 1:2"},
      {R"("\u{41")", "error: unterminated unicode escape at 1:2"},
      {R"("\u{4g}")", "error: invalid character in unicode escape: `g` at 1:2"},
      {R"("\u{0000041}")", "error: overlong unicode escape at 1:2"},
      {R"('\u{110000}')",
       "error: invalid unicode character escape: it must be at most 10FFFF at 1:2"},
      {R"("\u{d800}")",
       "error: invalid unicode character escape: it must not be a surrogate at 1:2"},
      {"\"a\rb\"", "error: bare CR not allowed in string, use `\\r` instead at 1:3"},
      {"r\"a\rb\"", "error: bare CR not allowed in raw string at 1:4"},
      {"b\"\xC3\xA9\"", "error: non-ASCII character in byte string literal at 1:3"},
      {"br\"\xC3\xA9\"", "error: non-ASCII character in raw byte string literal at 1:4"},
      {R"(c"\0")", "error: null characters in C string literals are not supported at 1:3"},
      {R"(c"a\x00")", "error: null characters in C string literals are not supported at 1:4"},
      {R"(c"\u{0}")", "error: null characters in C string literals are not supported at 1:3"},
      {"cr\"\0\""s, "error: null characters in C string literals are not supported at 1:4"},
      {"\"a\"_", "error: underscore literal suffix is not allowed at 1:4"},
      // Numbers
      {"0x", "error: no valid digits found for number at 1:1"},
      {"0b_", "error: no valid digits found for number at 1:1"},
      {"0b102", "error: invalid digit for a base 2 literal at 1:5"},
      {"0o9", "error: invalid digit for a base 8 literal at 1:3"},
      {"1e", "error: expected at least one digit in exponent at 1:1"},
      {"1.0e+", "error: expected at least one digit in exponent at 1:1"},
      {"0x1.0", "error: hexadecimal float literal is not supported at 1:1"},
      {"0b1e3", "error: binary float literal is not supported at 1:1"},
      {"0o1.5", "error: octal float literal is not supported at 1:1"},
      // Identifiers, lifetimes and prefixes
      {"r#_", "error: `_` cannot be a raw identifier at 1:1"},
      {"r#self", "error: `self` cannot be a raw identifier at 1:1"},
      {"r#Self r#crate", "error: `Self` cannot be a raw identifier at 1:1"},
      {"'r#_", "error: `_` cannot be a raw lifetime at 1:1"},
      {"'1", "error: lifetimes cannot start with a number at 1:1"},
      {"foo\"bar\"", "error: prefix `foo` is unknown at 1:1"},
      {"k#x", "error: prefix `k` is unknown at 1:1"},
      {"c'x'", "error: prefix `c` is unknown at 1:1"},
      {"a'b", "error: prefix `a` is unknown at 1:1"},
      {"'a#", "error: prefix `'a` is unknown at 1:1"},
      // Characters that start no token
      {"a\\b", "error: unknown start of token: \\ at 1:2"},
      {"\xC2\xA4", "error: unknown start of token: \\u{a4} at 1:1"},
      {"x \xC2\xA0", "error: unknown start of token: \\u{a0} at 1:3"},
      {"\xF0\x9F\xA6\x80", "error: unknown start of token: \\u{1f980} at 1:1"},
      {"\xC2\xB7", "error: unknown start of token: \\u{b7} at 1:1"},  // continues, never starts
      // Delimiters
      {"(", "error: unclosed delimiter `(` at 1:1"},
      {"{ [ ( ) x", "error: unclosed delimiter `[` at 1:3"},  // the innermost one
      {"(]", "error: mismatched closing delimiter: `]` at 1:2"},
      {"{(})", "error: mismatched closing delimiter: `}` at 1:3"},
      {"a\n )", "error: unexpected closing delimiter: `)` at 2:2"},
  };
  check(cases);
  // Without the `s` suffix the literal would be read up to its NUL and arrive as an empty text,
  // which lexes without error.
  EXPECT_EQ(lexed("\0"s), "error: unknown start of token: \\u{0} at 1:1");
  // The whole text is checked for UTF-8 before lexing starts. The lead byte at offset 2 has no
  // byte after it, which gives column 3.
  EXPECT_EQ(lexed("a \xC3"), "error: the text is not valid UTF-8 at 1:3");
  EXPECT_EQ(lexed("\xED\xA0\x80"), "error: the text is not valid UTF-8 at 1:1");  // a surrogate
  EXPECT_EQ(lexed("\xC0\x80"), "error: the text is not valid UTF-8 at 1:1");      // overlong
  // One more than the accepted 255.
  std::string hashes(256, '#');
  EXPECT_EQ(
      lexed("r" + hashes + "\"x\"" + hashes),
      "error: too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, but "
      "found 256 at 1:1");
}

// The whole text must be a single identifier that is not raw. Keywords and `_` count, but white
// space, comments or a byte order mark around the name make the answer false, even though the
// lexer itself would drop them.
TEST(Lexer, IsIdentifier) {
  for (const char* yes : {"a", "_", "fn", "self", "Self", "crate", "_x", "é", "a1"}) {
    EXPECT_TRUE(is_identifier(yes)) << yes;
  }
  for (const char* no : {"", "r#a", "a b", " a", "a ", "1a", "a::b", "'a", "a\"x\"", "#!a",
                         "\xEF\xBB\xBF"
                         "a",
                         "/**/a", "a//", "\xC2\xB7"}) {
    EXPECT_FALSE(is_identifier(no)) << no;
  }
}

// The comparison takes the whole word and minds case, so `Fn`, `selfx` and `tr` are not reserved.
// `union` and `macro_rules` count as ordinary names, and so does a word with its `r#` in front.
TEST(Lexer, IsReserved) {
  for (const char* yes : {"_", "as", "fn", "self", "Self", "async", "macro", "try"}) {
    EXPECT_TRUE(is_reserved(yes)) << yes;
  }
  for (const char* no : {"", "a", "union", "macro_rules", "r#fn", "Fn", "selfx", "tr", "'static"}) {
    EXPECT_FALSE(is_reserved(no)) << no;
  }
}

TEST(Lexer, DocCommentBody) {
  EXPECT_EQ(doc_comment_body("/// a"), " a");
  EXPECT_EQ(doc_comment_body("//!x"), "x");
  EXPECT_EQ(doc_comment_body("/** a\n b */"), " a\n b ");
  EXPECT_EQ(doc_comment_body("/*!*/"), "");
}

// Offsets are bytes from 0, lines and columns count from 1. Offset 4 of `ab\ncd` is the `d`, hence
// 2:2.
TEST(Lexer, LineColumn) {
  EXPECT_EQ(line_column("ab\ncd", 0).view(), "1:1");
  EXPECT_EQ(line_column("ab\ncd", 4).view(), "2:2");
  EXPECT_EQ(line_column("\xC3\xA9x", 2).view(), "1:2");  // columns count characters
  // An offset past the end is taken as the end itself, one column after the last character.
  EXPECT_EQ(line_column("ab", 10).view(), "1:3");
  EXPECT_EQ(line_column(std::string(12, '\n') + std::string(10, 'x'), 22).view(), "13:11");
}

}  // namespace
}  // namespace kst::lex
