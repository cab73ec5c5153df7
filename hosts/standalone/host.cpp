/*
 * Plays the compiler's part for macros: it parses text, serves the operation table and prints the
 * results. Text is lexed and glued into nodes kept in forest_, from which expand_nodes makes the
 * trees that macros see; nodes_of goes the other way for printing. Macros hold numeric handles,
 * which slot() resolves to an entry of the arena for streams, trees or spans. Operations run
 * through Ops::run, which turns exceptions into a status and a stored reason. Adding to an arena
 * may move its elements, so references must be looked up again or copied first.
 */
#include "hosts/standalone/host.h"

#include <exception>
#include <new>
#include <utility>

#include "hosts/standalone/printer.h"
#include "hosts/standalone/text.h"
#include "library/tokens/delimiters.h"

namespace kst::standalone {
namespace {

// The reason of a failed operation.
struct OpError {
  // Ops::fail copies this into last_error_, where the error_message operation finds it.
  std::string message;
};

// An empty text may come with any pointer, so the pointer is used only when there is a length.
std::string_view view(kst_str text) {
  return text.len == 0 ? std::string_view() : std::string_view(text.ptr, text.len);
}
kst_str str(std::string_view text) { return {text.data(), text.size()}; }

// Returns the pointer so that a check and its use fit in one expression. The exception has to be
// thrown inside Ops::run to become a failed status.
template <typename T>
T* require(T* pointer, const char* what) {
  if (pointer == nullptr) throw OpError{std::string("no place was given for ") + what};
  return pointer;
}

// Every punctuation character, so that a punct's text can point into it.
constexpr std::string_view kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";

// The result points into static storage, so a node can hold it without a call to keep().
std::string_view punct_text(char c) {
  size_t at = kPunctChars.find(c);
  return at == std::string_view::npos ? std::string_view() : kPunctChars.substr(at, 1);
}

// The operator that `left` and a following `right` form, as rustc glues
// adjacent punctuation into one token; nothing when they stay apart.
std::optional<std::string_view> glue(std::string_view left, char right) {
  // Longer operators grow one character at a time from an entry already glued: `<` and `<` give
  // `<<`, then `<<` and `=` give `<<=`. A pair without an entry, such as `+` and `+`, stays two
  // tokens.
  static constexpr std::pair<std::string_view, std::string_view> kGlued[] = {
      {"=", "=="},   {"=", "=>"}, {"<", "<="},   {"<", "<<"},   {"<", "<-"},
      {"<<", "<<="}, {">", ">="}, {">", ">>"},   {">>", ">>="}, {"!", "!="},
      {"+", "+="},   {"-", "-="}, {"-", "->"},   {"*", "*="},   {"/", "/="},
      {"%", "%="},   {"^", "^="}, {"&", "&="},   {"&", "&&"},   {"|", "|="},
      {"|", "||"},   {".", ".."}, {"..", "..."}, {"..", "..="}, {":", "::"},
  };
  for (const auto& [first, glued] : kGlued) {
    // Comparing the last character is enough, since each glued text is its first part plus one
    // character.
    if (first == left && glued.back() == right) return glued;
  }
  return std::nullopt;
}

// A literal's kind, symbol and suffix, as rustc's Debug shows them.
struct LiteralParts {
  // A raw string's kind includes its number of `#`s, as in `StrRaw(2)`.
  std::string kind;
  std::string_view symbol;
  std::string_view suffix;
};

// Cuts the token's text at its suffix and strips prefix, quotes and `#`s from what remains. For
// `10u8`, where the suffix begins at 2, the symbol is `10` and the suffix `u8`. The views point
// into the node's text.
LiteralParts literal_parts(const Node& node) {
  std::string_view text = node.text.substr(0, node.suffix);
  std::string_view suffix = node.text.substr(node.suffix);
  size_t hashes = node.hashes;
  // `prefix` counts the letters before the quote or the `#`s. For `br#"ab"#` the prefix is 2 and
  // there is one `#`, so open is 4 and close is 2; of the 8 characters, the 2 from index 4 on
  // remain: `ab`. The text must have both its delimiters, or the subtraction would wrap.
  auto quoted = [&](const char* kind, size_t prefix, bool raw) {
    std::string name = kind;
    if (raw) name += "(" + std::to_string(hashes) + ")";
    size_t open = prefix + (raw ? hashes : 0) + 1;
    size_t close = 1 + (raw ? hashes : 0);
    return LiteralParts{name, text.substr(open, text.size() - open - close), suffix};
  };
  switch (node.literal) {
    case lex::LiteralKind::Integer:
      return {"Integer", text, suffix};
    case lex::LiteralKind::Float:
      return {"Float", text, suffix};
    case lex::LiteralKind::Char:
      return quoted("Char", 0, false);
    case lex::LiteralKind::Byte:
      return quoted("Byte", 1, false);
    case lex::LiteralKind::Str:
      return quoted("Str", 0, false);
    case lex::LiteralKind::StrRaw:
      return quoted("StrRaw", 1, true);
    case lex::LiteralKind::ByteStr:
      return quoted("ByteStr", 1, false);
    case lex::LiteralKind::ByteStrRaw:
      return quoted("ByteStrRaw", 2, true);
    case lex::LiteralKind::CStr:
      return quoted("CStr", 1, false);
    case lex::LiteralKind::CStrRaw:
      return quoted("CStrRaw", 2, true);
  }
  return {"Integer", text, suffix};
}

}  // namespace

// Scans the registry in order, so the first of two macros with one name wins. The index returned
// is the one that Host::expand takes.
std::optional<size_t> find_macro(std::string_view name) {
  for (size_t i = 0; i < kst_registry_count(); ++i) {
    const kst_macro_info* info = kst_registry_get(i);
    if (info != nullptr && view(info->name) == name) return i;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Arenas

kst_handle Host::add(Slot::Kind kind, uint32_t index) {
  // The size after the push is the index plus one, so the first handle is 1 and 0 stays free to
  // mean no value.
  slots_.push_back({kind, index});
  return static_cast<kst_handle>(slots_.size());
}

// The one place where a number from outside becomes an index. The kind must be checked as well as
// the range, because streams, trees and spans share one numbering: a span's handle would otherwise
// index the wrong arena.
const Host::Slot& Host::slot(kst_handle handle, Slot::Kind kind, const char* what) const {
  if (handle == 0 || handle > slots_.size()) {
    throw OpError{"no value has handle " + std::to_string(handle)};
  }
  const Slot& found = slots_[handle - 1];
  if (found.kind != kind) throw OpError{"handle " + std::to_string(handle) + " is not " + what};
  return found;
}

std::vector<kst_tree>& Host::stream(kst_handle handle) {
  return streams_[slot(handle, Slot::Kind::Stream, "a stream").index];
}

Host::Tree& Host::tree(kst_handle handle) {
  return trees_[slot(handle, Slot::Kind::Tree, "a token tree").index];
}

// Callers go on to read node.list, which has a meaning only for a group, so another kind of tree
// is refused here.
Host::Tree& Host::group(kst_handle handle) {
  Tree& found = tree(handle);
  if (found.kind != KST_GROUP)
    throw OpError{"handle " + std::to_string(handle) + " is not a group"};
  return found;
}

// Nodes and results hold the returned view while later calls add more strings, so texts_ must not
// move or change a string it already has.
std::string_view Host::keep(std::string text) {
  texts_.push_back(std::move(text));
  return texts_.back();
}

uint32_t Host::add_list(const std::vector<Node>& nodes) {
  // The offset is the node count before the insertion below, so the list must be recorded first. A
  // list's nodes lie side by side, and an empty list simply has count 0.
  forest_.lists.push_back(
      {static_cast<uint32_t>(forest_.nodes.size()), static_cast<uint32_t>(nodes.size())});
  forest_.nodes.insert(forest_.nodes.end(), nodes.begin(), nodes.end());
  return static_cast<uint32_t>(forest_.lists.size() - 1);
}

kst_handle Host::new_stream(std::vector<kst_tree> trees) {
  streams_.push_back(std::move(trees));
  return add(Slot::Kind::Stream, static_cast<uint32_t>(streams_.size() - 1));
}

// Takes the tree by value because callers often build it from another element of trees_, which the
// push may move. It returns the full description, ready to go into a list of trees.
kst_tree Host::add_tree(Tree tree) {
  trees_.push_back(std::move(tree));
  return describe(add(Slot::Kind::Tree, static_cast<uint32_t>(trees_.size() - 1)));
}

// Builds what a macro sees of a tree from the arena alone. Operations that receive trees use only
// their handles and call this again, so changed text or spacing in a caller's copy has no effect.
kst_tree Host::describe(kst_handle handle) {
  const Tree& found = tree(handle);
  kst_tree described{handle, found.kind, {nullptr, 0}, 0, 0, 0};
  if (found.kind == KST_GROUP) {
    described.delimiter = found.node.delimiter;
    return described;
  }
  described.text = str(found.node.text);
  if (found.kind == KST_PUNCT) {
    // Going through unsigned char keeps a signed char from being sign-extended.
    described.ch = static_cast<unsigned char>(found.node.text[0]);
    described.spacing = found.joint ? KST_JOINT : KST_ALONE;
  }
  return described;
}

// ---------------------------------------------------------------------------
// Parsing

kst_handle Host::parse_text(std::string_view original, std::string& error) {
  // Nodes view this text for as long as the host uses them, so it has to be a kept copy and not
  // the caller's buffer. Spans count bytes in this normalized text, not in the original.
  std::string_view text = keep(std::string(lex::normalized(original).view()));
  List<lex::Token> tokens;
  lex::Error lex_error;
  if (!lex::tokenize_normalized(text, tokens, lex_error)) {
    // Where the fault lies in the text as it was given.
    lex::tokenize(original, tokens, lex_error);
    error = (lex_error.message + " at " + lex::line_column(original, lex_error.offset)).view();
    return 0;
  }
  // Only a text that lexes uses up a number; Host::parse relies on this when it reads sources_
  // beforehand.
  uint32_t source = sources_++;
  // Tokens touch when one ends where the next begins. In `a+b`, `a` is Joint because a punct
  // follows, `+` is JointHidden because a name follows, and `b`, the last, is Alone.
  auto spacing_after = [&](size_t i) {
    if (i + 1 == tokens.size() || tokens[i + 1].begin != tokens[i].end) return SourceSpacing::Alone;
    return tokens[i + 1].kind == lex::TokenKind::Punct ? SourceSpacing::Joint
                                                       : SourceSpacing::JointHidden;
  };

  // The lists being built, innermost last, each with the group it belongs to.
  struct Building {
    std::vector<Node> nodes;
    Node group;
  };
  // The first entry is the top level, whose `group` is not used. It also gives the outermost
  // closing delimiter a list to add its group to, provided that the delimiters balance.
  std::vector<Building> building(1);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const lex::Token& token = tokens[i];
    Node node;
    node.spacing = spacing_after(i);
    node.span = {source, token.begin, token.end};
    node.text = text.substr(token.begin, token.end - token.begin);
    // Pushing or popping a level makes this reference stale, which is why the Open and Close cases
    // continue instead of reaching the push at the end of the loop.
    std::vector<Node>& nodes = building.back().nodes;
    switch (token.kind) {
      case lex::TokenKind::Ident:
        node.kind = Node::Kind::Ident;
        // Only a name that normalization changes needs a new string. The span still covers the
        // bytes as written, so its length may then differ from that of the text.
        if (std::string name = nfc(node.text); name != node.text) node.text = keep(std::move(name));
        break;
      case lex::TokenKind::RawIdent:
        node.kind = Node::Kind::Ident;
        node.raw = true;
        if (std::string name = nfc(node.text); name != node.text) node.text = keep(std::move(name));
        break;
      case lex::TokenKind::Lifetime:
        node.kind = Node::Kind::Lifetime;
        node.raw = node.text.substr(0, 3) == "'r#";
        break;
      case lex::TokenKind::Literal:
        node.kind = Node::Kind::Literal;
        node.literal = token.literal;
        node.hashes = token.hashes;
        // The lexer's position counts from the start of the text, the node's from the start of the
        // token: a token at 10 whose suffix is at 12 gets 2.
        node.suffix = token.suffix - token.begin;
        break;
      case lex::TokenKind::Punct:
        node.kind = Node::Kind::Punct;
        // The list is empty when the previous token opened this group. When the previous node is
        // no operator, glue() finds no entry for its text and the punct stays separate.
        if (i > 0 && tokens[i - 1].joint && !nodes.empty()) {
          Node& last = nodes.back();
          if (glue(last.text, node.text[0])) {
            // The parts are adjacent, so the longer operator is one wider view of the text. For
            // `>>=` at 4, the node grows from 4..5 to 4..6 and then to 4..7. Its spacing becomes
            // that of the newest character.
            last.text = text.substr(last.span.begin, token.end - last.span.begin);
            last.span.end = token.end;
            last.spacing = node.spacing;
            continue;
          }
        }
        break;
      case lex::TokenKind::DocComment: {
        node.kind = Node::Kind::DocComment;
        node.inner = token.inner;
        node.block = token.block;
        // rustc's `#[doc = "..."]` for it: each part spaced alone.
        std::string literal = "\"" + escape_debug(lex::doc_comment_body(node.text)) + "\"";
        // The three parts start as copies of the comment's node, so they all carry the span of the
        // whole comment.
        Node doc = node;
        doc.kind = Node::Kind::Ident;
        doc.spacing = SourceSpacing::Alone;
        doc.text = "doc";
        Node equals = doc;
        equals.kind = Node::Kind::Punct;
        equals.text = punct_text('=');
        Node value = doc;
        value.kind = Node::Kind::Literal;
        value.literal = lex::LiteralKind::Str;
        value.text = keep(std::move(literal));
        // A suffix that begins at the end of the text means that there is none.
        value.suffix = static_cast<uint32_t>(value.text.size());
        // The comment stays one node with its own text, while this list holds what expand_nodes
        // shows inside the brackets.
        node.list = add_list({doc, equals, value});
        break;
      }
      case lex::TokenKind::Open:
        node.kind = Node::Kind::Group;
        node.delimiter = static_cast<uint8_t>(delimiter_opened_by(text[token.begin]));
        // What follows the opening delimiter is the spacing inside the group; the spacing after
        // the group is known only at the closing one, which overwrites it.
        node.open_spacing = node.spacing;
        node.text = {};
        building.push_back({{}, node});
        continue;
      case lex::TokenKind::Close: {
        // The level is moved out before it is popped, so that building.back() below is the
        // enclosing list.
        Building done = std::move(building.back());
        building.pop_back();
        Node group = done.group;
        group.spacing = node.spacing;
        // The span began at the opening delimiter: for `(a)` at 3 it was 3..4 and now becomes
        // 3..6.
        group.span.end = token.end;
        // Inner groups close first, so their lists are stored before the list that refers to them.
        group.list = add_list(done.nodes);
        building.back().nodes.push_back(group);
        continue;
      }
    }
    nodes.push_back(node);
  }
  uint32_t top = add_list(building.back().nodes);
  std::vector<kst_tree> trees;
  // Only the top level gets its trees now; contents() expands a group's list when it is first
  // asked for.
  expand_nodes(forest_.begin(top), forest_.size(top), trees);
  return new_stream(std::move(trees));
}

// Turns nodes into the trees that a macro sees, appending them to `out`. `nodes` may point into
// forest_, so nothing called here may add a list; the calls below add only trees and their slots.
void Host::expand_nodes(const Node* nodes, size_t count, std::vector<kst_tree>& out) {
  auto punct = [&](char c, bool joint, SourceSpan span) {
    out.push_back(make_punct(c, joint, span));
  };
  for (size_t i = 0; i < count; ++i) {
    const Node& node = nodes[i];
    switch (node.kind) {
      case Node::Kind::Ident:
        out.push_back(add_tree({KST_IDENT, node, false, 0}));
        break;
      case Node::Kind::Literal:
        out.push_back(add_tree({KST_LITERAL, node, false, 0}));
        break;
      case Node::Kind::Group:
        out.push_back(add_tree({KST_GROUP, node, false, 0}));
        break;
      case Node::Kind::Lifetime: {
        // `'` joint, then the name; both carry the lifetime's span.
        punct('\'', true, node.span);
        // The copy keeps the raw flag, and cutting off the quote turns `'r#a` into `r#a`.
        Node name = node;
        name.kind = Node::Kind::Ident;
        name.text = node.text.substr(1);
        out.push_back(add_tree({KST_IDENT, name, false, 0}));
        break;
      }
      case Node::Kind::Punct: {
        // One punct per character; all but the last are joint. Each has its
        // own byte when the operator was written as it reads.
        bool written = node.span.end - node.span.begin == node.text.size();
        for (size_t k = 0; k < node.text.size(); ++k) {
          bool last = k + 1 == node.text.size();
          SourceSpan span = node.span;
          // `<<=` at 8..11 gives puncts at 8..9, 9..10 and 10..11. When the lengths differ, each
          // character keeps the span of the whole node.
          if (written) {
            span.begin += static_cast<uint32_t>(k);
            span.end = span.begin + 1;
          }
          // JointHidden counts as alone here, because a macro sees a punct as joint only when
          // another punct follows.
          punct(node.text[k], !last || node.spacing == SourceSpacing::Joint, span);
        }
        break;
      }
      case Node::Kind::DocComment: {
        punct('#', false, node.span);
        if (node.inner) punct('!', false, node.span);
        // The copy keeps `list`, which parse_text pointed at the `doc = "..."` nodes, so
        // contents() expands this like any other group.
        Node group = node;
        group.kind = Node::Kind::Group;
        group.delimiter = KST_BRACKET;
        group.text = {};
        group.spacing = SourceSpacing::Alone;
        group.open_spacing = SourceSpacing::Alone;
        out.push_back(add_tree({KST_GROUP, group, false, 0}));
        break;
      }
    }
  }
}

// Expands a group's list once and then returns the same trees, so that their handles stay the same
// between calls. Callers copy the result before anything else can resize group_trees_.
const std::vector<kst_tree>& Host::contents(uint32_t list) {
  if (group_trees_.size() <= list) group_trees_.resize(forest_.lists.size());
  // An empty entry for a list that has nodes has not been expanded yet; an empty group is returned
  // as it is.
  if (group_trees_[list].empty() && forest_.size(list) != 0) {
    std::vector<kst_tree> trees;
    expand_nodes(forest_.begin(list), forest_.size(list), trees);
    group_trees_[list] = std::move(trees);
  }
  return group_trees_[list];
}

kst_tree Host::make_group(uint32_t delimiter, std::vector<kst_tree> trees, const SourceSpan& span) {
  if (delimiter < KST_PARENTHESIS || delimiter > KST_NONE) {
    throw OpError{std::to_string(delimiter) + " is not a delimiter"};
  }
  // The printer's view of the contents, and proc_macro's: the trees given.
  std::vector<Node> nodes = nodes_of(trees.data(), trees.size());
  uint32_t list = add_list(nodes);
  if (group_trees_.size() <= list) group_trees_.resize(list + 1);
  // Storing the given trees keeps contents() from expanding the nodes again, which would make new
  // handles and lose the spans of glued puncts.
  group_trees_[list] = std::move(trees);
  Tree group{KST_GROUP, Node{}, false, 0};
  group.node.kind = Node::Kind::Group;
  group.node.delimiter = static_cast<uint8_t>(delimiter);
  group.node.list = list;
  group.node.span = span;
  return add_tree(group);
}

// Makes copies with the new span and leaves the originals alone, as other streams may share them.
// Groups are rebuilt from the inside out, so the recursion goes as deep as the nesting.
std::vector<kst_tree> Host::respanned(std::vector<kst_tree> trees, const SourceSpan& span) {
  std::vector<kst_tree> out;
  out.reserve(trees.size());
  for (const kst_tree& each : trees) {
    Tree copy = tree(each.handle);
    copy.node.span = span;
    // Drops the remembered span handle, which stands for the old span, so that tree_span makes a
    // new one.
    copy.span = 0;
    if (copy.kind == KST_GROUP) {
      out.push_back(
          make_group(copy.node.delimiter, respanned(contents(copy.node.list), span), span));
    } else {
      out.push_back(add_tree(copy));
    }
  }
  return out;
}

// The spacing goes into the tree's `joint` and not into the node, because nodes_of sets the node's
// spacing from it.
kst_tree Host::make_punct(char c, bool joint, const SourceSpan& span) {
  Tree tree{KST_PUNCT, Node{}, joint, 0};
  tree.node.kind = Node::Kind::Punct;
  tree.node.text = punct_text(c);
  tree.node.span = span;
  return add_tree(tree);
}

// A nonzero `span_handle` is remembered, so tree_span gives back the very handle the identifier
// was made with. The name is checked before it is stored.
kst_tree Host::make_ident(std::string name, const SourceSpan& span, kst_handle span_handle) {
  if (!lex::is_identifier(name)) throw OpError{"`" + name + "` is not a valid identifier"};
  Tree tree{KST_IDENT, Node{}, false, span_handle};
  tree.node.kind = Node::Kind::Ident;
  tree.node.text = keep(std::move(name));
  tree.node.span = span;
  return add_tree(tree);
}

// Runs the steps in order, taking parsed trees and fills as steps ask for them. With an
// identifier, an open, a hole and a close, the identifier is set aside, the fill is gathered, and
// the close appends the finished group after the identifier. `out` changes only at the end, so a
// template that fails adds nothing to it.
void Host::fill(const kst_template& shape, const kst_fill* fills, size_t count,
                std::vector<kst_tree>& out) {
  if (shape.step_count != 0) require(shape.steps, "the template's steps");
  if (shape.parsed_count != 0) require(shape.parsed, "the template's parsed trees");
  // The trees made so far of the groups open around the step, outermost
  // first, each with its delimiter. The made tokens stand at the use site.
  std::vector<std::pair<uint32_t, std::vector<kst_tree>>> outer;
  std::vector<kst_tree> trees;
  size_t next_fill = 0;
  size_t next_parsed = 0;
  for (size_t i = 0; i < shape.step_count; ++i) {
    const kst_step& step = shape.steps[i];
    switch (step.kind) {
      case KST_STEP_IDENT:
        trees.push_back(make_ident(std::string(view(step.text)), SourceSpan{}));
        break;
      case KST_STEP_PUNCT:
        if (step.value > 0x7f) throw OpError{"a punct step without an ASCII character"};
        trees.push_back(make_punct(static_cast<char>(step.value), step.spacing == KST_JOINT, {}));
        break;
      case KST_STEP_PARSED:
        if (next_parsed == shape.parsed_count) throw OpError{"a parsed step without its tree"};
        trees.push_back(describe(shape.parsed[next_parsed++].handle));
        break;
      case KST_STEP_RUN: {
        if (next_parsed == shape.parsed_count) throw OpError{"a run step without its tree"};
        // The parsed tree is a group that only carries the run: its contents are added without its
        // delimiters.
        const std::vector<kst_tree>& run =
            contents(group(shape.parsed[next_parsed++].handle).node.list);
        trees.insert(trees.end(), run.begin(), run.end());
        break;
      }
      case KST_STEP_HOLE: {
        if (next_fill == count) throw OpError{"a template hole without its fill"};
        const kst_fill& fill = fills[next_fill++];
        // A fill is either a whole stream or an array of trees; a nonzero stream handle takes
        // precedence.
        if (fill.stream != 0) {
          const std::vector<kst_tree>& filled = stream(fill.stream);
          trees.insert(trees.end(), filled.begin(), filled.end());
        } else {
          if (fill.count != 0) require(fill.trees, "the fill's trees");
          for (size_t k = 0; k < fill.count; ++k) trees.push_back(describe(fill.trees[k].handle));
        }
        break;
      }
      case KST_STEP_OPEN:
        outer.emplace_back(step.value, std::move(trees));
        // A moved-from vector has no specified contents, so it is cleared before the group's trees
        // go in.
        trees.clear();
        break;
      case KST_STEP_CLOSE: {
        if (outer.empty()) throw OpError{"a template's group closed but not opened"};
        kst_tree group = make_group(outer.back().first, std::move(trees), SourceSpan{});
        // The enclosing list must be back in place before the new group is appended to it.
        trees = std::move(outer.back().second);
        outer.pop_back();
        trees.push_back(group);
        break;
      }
      default:
        throw OpError{std::to_string(step.kind) + " is not a template step"};
    }
  }
  if (!outer.empty()) throw OpError{"a template's group opened but not closed"};
  out.insert(out.end(), trees.begin(), trees.end());
}

// ---------------------------------------------------------------------------
// Printing

std::vector<Node> Host::nodes_of(const kst_tree* trees, size_t count) {
  // rustc turns proc_macro's trees back into its tokens: every token but a
  // punct spaced alone, and joint puncts glued to what follows when they can.
  std::vector<Node> nodes;
  nodes.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const Tree& tree = this->tree(trees[i].handle);
    Node node = tree.node;
    node.spacing = SourceSpacing::Alone;
    // Within this function only a punct can have a spacing other than Alone, so a space in the
    // source or any other token ends the gluing.
    bool after_joint = !nodes.empty() && nodes.back().kind == Node::Kind::Punct &&
                       nodes.back().spacing != SourceSpacing::Alone;
    switch (tree.kind) {
      case KST_PUNCT:
        node.spacing = tree.joint ? SourceSpacing::Joint : SourceSpacing::Alone;
        if (after_joint) {
          // Joint `<`, joint `<` and a final `=` become `<<` and then `<<=`. The glued text lives
          // in the static table, and the node takes the spacing of the last punct so that gluing
          // can go on.
          if (auto glued = glue(nodes.back().text, node.text[0])) {
            nodes.back().text = *glued;
            nodes.back().spacing = node.spacing;
            continue;
          }
        }
        break;
      case KST_IDENT:
        // A joint `'` and a name become one lifetime again. The two texts need not lie side by
        // side, so the joined text is a new kept string; the span remains that of the quote.
        if (after_joint && nodes.back().text == "'") {
          Node& lifetime = nodes.back();
          lifetime.kind = Node::Kind::Lifetime;
          lifetime.text = keep("'" + std::string(node.text));
          lifetime.raw = node.raw;
          lifetime.spacing = SourceSpacing::Alone;
          continue;
        }
        break;
      case KST_GROUP:
        // Only this level is respaced. The group's contents are printed from the list it already
        // has, with the spacing stored there.
        node.open_spacing = SourceSpacing::Alone;
        break;
      default:
        break;
    }
    nodes.push_back(node);
  }
  return nodes;
}

std::string Host::print(const kst_tree* trees, size_t count) {
  std::vector<Node> nodes = nodes_of(trees, count);
  // The printer needs forest_ because a group's node holds only the index of its contents.
  return print_nodes(nodes.data(), nodes.size(), forest_);
}

std::string Host::display(kst_handle stream) {
  const std::vector<kst_tree>& trees = this->stream(stream);
  return print(trees.data(), trees.size());
}

// The span's source index is not shown, so equal ranges of two texts read the same.
std::string Host::span_debug(const SourceSpan& span) const {
  return "#0 bytes(" + std::to_string(span.begin) + ".." + std::to_string(span.end) + ")";
}

// Writes a tree as rustc's Debug does, with a stack of levels in place of recursion. A group
// writes its head and pushes a level; its tail, with the span, is written when that level runs
// out. A tree that is no group leaves the stack empty, so the loop does not run.
std::string Host::debug(kst_handle handle) {
  std::string out;
  // The groups being written, innermost last: the trees of each, and the next one.
  struct Level {
    std::vector<kst_tree> trees;
    size_t next;
    SourceSpan span;
  };
  std::vector<Level> levels;
  // Takes a copy: expanding a group adds trees, which moves the arena.
  auto write = [&](Tree tree) {
    const Node& node = tree.node;
    switch (tree.kind) {
      case KST_IDENT:
        out += "Ident { ident: " + debug_str(node.text) + ", span: " + span_debug(node.span) + " }";
        break;
      case KST_PUNCT:
        out += "Punct { ch: " + debug_char(static_cast<unsigned char>(node.text[0])) +
               ", spacing: " + (tree.joint ? "Joint" : "Alone") +
               ", span: " + span_debug(node.span) + " }";
        break;
      case KST_LITERAL: {
        LiteralParts parts = literal_parts(node);
        out +=
            "Literal { kind: " + parts.kind + ", symbol: " + debug_str(parts.symbol) +
            ", suffix: " +
            (parts.suffix.empty() ? std::string("None") : "Some(" + debug_str(parts.suffix) + ")") +
            ", span: " + span_debug(node.span) + " }";
        break;
      }
      case KST_GROUP: {
        out += std::string("Group { delimiter: ") + delimiter_name(node.delimiter) +
               ", stream: TokenStream [";
        levels.push_back({contents(node.list), 0, node.span});
        break;
      }
      default:
        break;
    }
  };
  write(tree(handle));
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.trees.size()) {
      out += "], span: " + span_debug(level.span) + " }";
      levels.pop_back();
      continue;
    }
    if (level.next != 0) out += ", ";
    // The position is advanced and the handle copied first, because write() may push a level and
    // so move the one that `level` refers to.
    kst_handle next = level.trees[level.next++].handle;
    write(tree(next));
  }
  return out;
}

// ---------------------------------------------------------------------------
// The operation table

class Host::Ops {
 public:
  // Runs one operation; a failure becomes KST_FAILED with its reason kept.
  template <typename Body>
  static kst_status run(void* ctx, Body body) noexcept {
    // The constructor put this host into the table as its context.
    Host& host = *static_cast<Host*>(ctx);
    try {
      body(host);
      return KST_OK;
    } catch (const OpError& error) {
      // Reasons are told apart from the most specific type on: OpError is no std::exception, and
      // bad_alloc must come before the std::exception it derives from.
      return fail(host, error.message);
    } catch (const std::bad_alloc&) {
      return fail(host, "out of memory");
    } catch (const std::exception& error) {
      return fail(host, error.what());
    } catch (...) {
      return fail(host, "unknown failure");
    }
  }

  // Copying the reason can itself run out of memory; the operation then still reports failure,
  // with an empty reason.
  static kst_status fail(Host& host, std::string_view message) noexcept {
    try {
      host.last_error_.assign(message.data(), message.size());
    } catch (...) {
      host.last_error_.clear();
    }
    return KST_FAILED;
  }

  // Keeps `trees` until the call ends, and hands them out as a list.
  static void give_list(Host& host, std::vector<kst_tree> trees, const kst_tree** out,
                        size_t* count) {
    require(out, "the trees");
    require(count, "the count");
    host.lists_.push_back(std::move(trees));
    *out = host.lists_.back().data();
    *count = host.lists_.back().size();
  }

  // The trees that a template's steps make, its holes filled.
  static std::vector<kst_tree> fill(Host& host, const kst_template* shape, const kst_fill* fills,
                                    size_t count) {
    require(shape, "the template");
    if (count != 0) require(fills, "the fills");
    std::vector<kst_tree> filled;
    host.fill(*shape, fills, count, filled);
    return filled;
  }

  static kst_status error_message(void* ctx, kst_str* out) noexcept {
    // A kept copy is handed out because the next failure overwrites last_error_.
    return run(ctx,
               [&](Host& host) { *require(out, "the reason") = str(host.keep(host.last_error_)); });
  }

  // Collects a reason for Host::expand to return. The message is copied, and a zero span leaves
  // the failure without a place.
  static kst_status expansion_failed(void* ctx, kst_str message, kst_handle span) noexcept {
    return run(ctx, [&](Host& host) {
      std::optional<SourceSpan> at;
      if (span != 0) at = host.spans_[host.slot(span, Slot::Kind::Span, "a span").index];
      host.failures_.push_back({std::string(view(message)), at});
    });
  }

  static kst_status stream_new(void* ctx, kst_handle* out) noexcept {
    return run(ctx, [&](Host& host) { *require(out, "the stream") = host.new_stream({}); });
  }

  static kst_status stream_trees(void* ctx, kst_handle stream, const kst_tree** out,
                                 size_t* count) noexcept {
    // The list is a copy, so trees pushed to the stream later do not show in it.
    return run(ctx, [&](Host& host) { give_list(host, host.stream(stream), out, count); });
  }

  static kst_status stream_push_trees(void* ctx, kst_handle stream, const kst_tree* trees,
                                      size_t count) noexcept {
    return run(ctx, [&](Host& host) {
      if (count != 0) require(trees, "the trees");
      std::vector<kst_tree> added;
      added.reserve(count);
      // All handles are resolved before the stream is touched, so a bad one leaves it unchanged.
      for (size_t i = 0; i < count; ++i) added.push_back(host.describe(trees[i].handle));
      std::vector<kst_tree>& into = host.stream(stream);
      into.insert(into.end(), added.begin(), added.end());
    });
  }

  static kst_status stream_push_stream(void* ctx, kst_handle stream, kst_handle other) noexcept {
    return run(ctx, [&](Host& host) {
      // Both handles may name the same stream, and a vector must not be given its own elements to
      // insert, hence the copy.
      std::vector<kst_tree> trees = host.stream(other);
      std::vector<kst_tree>& into = host.stream(stream);
      into.insert(into.end(), trees.begin(), trees.end());
    });
  }

  static kst_status stream_parse(void* ctx, kst_str text, kst_handle span,
                                 kst_handle* out) noexcept {
    return run(ctx, [&](Host& host) {
      require(out, "the stream");
      std::string error;
      kst_handle stream = host.parse_text(view(text), error);
      if (stream == 0) throw OpError{error};
      // With a span given, the result is a second stream of copied trees that all stand at that
      // span.
      if (span != 0) {
        SourceSpan at = host.spans_[host.slot(span, Slot::Kind::Span, "a span").index];
        stream = host.new_stream(host.respanned(host.stream(stream), at));
      }
      *out = stream;
    });
  }

  static kst_status stream_fill(void* ctx, kst_handle stream, const kst_template* shape,
                                const kst_fill* fills, size_t count) noexcept {
    return run(ctx, [&](Host& host) {
      // The new trees are complete before the stream is looked up, so a failing template leaves it
      // as it was and a fill may name the stream itself.
      std::vector<kst_tree> filled = fill(host, shape, fills, count);
      std::vector<kst_tree>& into = host.stream(stream);
      into.insert(into.end(), filled.begin(), filled.end());
    });
  }

  static kst_status stream_filled(void* ctx, const kst_template* shape, const kst_fill* fills,
                                  size_t count, kst_handle* out) noexcept {
    return run(ctx, [&](Host& host) {
      require(out, "the stream");
      *out = host.new_stream(fill(host, shape, fills, count));
    });
  }

  static kst_status trees_display(void* ctx, const kst_tree* trees, size_t count,
                                  kst_str* out) noexcept {
    return run(ctx, [&](Host& host) {
      require(out, "the text");
      if (count != 0) require(trees, "the trees");
      *out = str(host.keep(host.print(trees, count)));
    });
  }

  static kst_status tree_display(void* ctx, kst_handle tree, kst_str* out) noexcept {
    return run(ctx, [&](Host& host) {
      require(out, "the text");
      const Tree& found = host.tree(tree);
      // Other trees show their stored text, which the host already keeps; a group has none and
      // goes through the printer as a list of one.
      if (found.kind != KST_GROUP) {
        *out = str(found.node.text);
        return;
      }
      kst_tree group = host.describe(tree);
      *out = str(host.keep(host.print(&group, 1)));
    });
  }

  static kst_status tree_debug(void* ctx, kst_handle tree, kst_str* out) noexcept {
    return run(ctx, [&](Host& host) {
      require(out, "the text");
      *out = str(host.keep(host.debug(tree)));
    });
  }

  static kst_status tree_span(void* ctx, kst_handle tree, kst_handle* out) noexcept {
    return run(ctx, [&](Host& host) {
      require(out, "the span");
      Tree& found = host.tree(tree);
      // The handle is made on first request and remembered, so asking again gives the same one.
      if (found.span == 0) {
        host.spans_.push_back(found.node.span);
        kst_handle span = host.add(Slot::Kind::Span, static_cast<uint32_t>(host.spans_.size() - 1));
        host.tree(tree).span = span;  // `found` may have moved
      }
      *out = host.tree(tree).span;
    });
  }

  static kst_status group_stream(void* ctx, kst_handle group, kst_handle* out) noexcept {
    return run(ctx, [&](Host& host) {
      require(out, "the stream");
      // The copy lets the new stream grow without changing the group.
      std::vector<kst_tree> trees = host.contents(host.group(group).node.list);
      *out = host.new_stream(std::move(trees));
    });
  }

  static kst_status group_trees(void* ctx, kst_handle group, const kst_tree** out,
                                size_t* count) noexcept {
    return run(ctx, [&](Host& host) {
      give_list(host, host.contents(host.group(group).node.list), out, count);
    });
  }

  static kst_status group_new(void* ctx, uint32_t delimiter, kst_handle stream, kst_handle span,
                              kst_tree* out) noexcept {
    return run(ctx, [&](Host& host) {
      require(out, "the group");
      if (delimiter < KST_PARENTHESIS || delimiter > KST_NONE) {
        throw OpError{std::to_string(delimiter) + " is not a delimiter"};
      }
      SourceSpan at;
      // Without a span handle, `at` stays at its default, the macro's use site. The stream is then
      // passed by value, so later pushes to it do not reach the group.
      if (span != 0) at = host.spans_[host.slot(span, Slot::Kind::Span, "a span").index];
      *out = host.make_group(delimiter, host.stream(stream), at);
    });
  }

  static kst_status ident_new(void* ctx, kst_str text, kst_handle span, kst_tree* out) noexcept {
    return run(ctx, [&](Host& host) {
      require(out, "the identifier");
      SourceSpan at;
      // The handle is passed on along with the span it stands for. The name is normalized before
      // make_ident checks it, so the check sees the form that is stored.
      if (span != 0) at = host.spans_[host.slot(span, Slot::Kind::Span, "a span").index];
      *out = host.make_ident(nfc(view(text)), at, span);
    });
  }
};

// Fills the table that macros call through. It holds the address of this object, so the host must
// stay where it is while the table is in use.
Host::Host() {
  table_.abi_version = KST_ABI_VERSION;
  table_.table_size = sizeof(kst_host);
  table_.ctx = this;
  // Every operation of the table must have its function in Ops.
#define KST_OP(name, ...) table_.name = &Ops::name;
#include "library/boundary/host_ops.def"
#undef KST_OP
}

kst_handle Host::parse(std::string_view text, std::string& error, uint32_t* source) {
  // Read before parsing, this is the index that the text gets if it lexes; after a failure the
  // next text gets the same one.
  if (source != nullptr) *source = sources_;
  return parse_text(text, error);
}

// Runs one macro and gathers its outcome. Reasons from an earlier run are cleared first, and a
// zero output counts as a failure even when the status is KST_OK.
Host::Expansion Host::expand(size_t index, const std::vector<kst_handle>& inputs) {
  failures_.clear();
  Expansion result;
  bool ok = kst_expand(index, &table_, inputs.data(), inputs.size(), &result.output) == KST_OK;
  if (!ok || result.output == 0) {
    result.failures = std::move(failures_);
    // This gives every failed expansion at least one reason, so an empty list means success.
    if (result.failures.empty()) {
      result.failures.push_back({"the expansion failed without giving a reason", std::nullopt});
    }
  }
  return result;
}

// Puts each message on a new line, so `a` and `b` read as two lines; without failures the result
// is empty.
std::string Host::Expansion::failure() const {
  std::string messages;
  for (const Failure& failure : failures) {
    if (!messages.empty()) messages += "\n";
    messages += failure.message;
  }
  return messages;
}

}  // namespace kst::standalone
