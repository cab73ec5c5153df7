#include "tools/expand/pretty.h"

#include <optional>
#include <string_view>
#include <utility>

#include "hosts/standalone/host.h"
#include "tools/expand/trees.h"

namespace kst::expand {
namespace {

Trees children(const TokenTree& group) { return trees_of(group.as_group()->stream()); }

char32_t punct(const TokenTree& tree) {
  auto p = tree.as_punct();
  return p ? p->as_char() : 0;
}

bool joint(const TokenTree& tree) {
  auto p = tree.as_punct();
  return p && p->spacing() == Spacing::Joint;
}

// Two punctuation characters that, written together, read as another token:
// an operator (`->`, `::`, `&&`, ...) or a comment (`//`, `/*`).
bool glues(char32_t first, char32_t second) {
  static constexpr std::string_view kPairs[] = {
      "==", "=>", "<=", "<<", "<-", ">=", ">>", "!=", "+=", "-=", "->", "*=",
      "/=", "%=", "^=", "&=", "&&", "|=", "||", "..", "::", "//", "/*", "*/"};
  for (std::string_view pair : kPairs) {
    if (static_cast<char32_t>(pair[0]) == first && static_cast<char32_t>(pair[1]) == second)
      return true;
  }
  return false;
}

// Keywords after which `(`, `<` and `!` are spaced, as in `if (a)`, `in <T>`, `if !a`.
bool spaced_keyword(const TokenTree& tree) {
  static constexpr std::string_view kKeywords[] = {
      "as",     "async",  "await",  "break", "const", "continue", "dyn", "else",  "enum",  "for",
      "if",     "impl",   "in",     "let",   "loop",  "match",    "mod", "move",  "mut",   "ref",
      "return", "static", "struct", "trait", "type",  "unsafe",   "use", "where", "while", "yield"};
  if (!tree.is_ident()) return false;
  for (std::string_view keyword : kKeywords) {
    if (tree.to_string() == keyword) return true;
  }
  return false;
}

bool is_name(const TokenTree& tree) { return tree.is_ident() && !spaced_keyword(tree); }

// How one level of trees is laid out: which colons belong to `::`, which
// angle brackets are generic arguments.
struct Level {
  Trees trees;
  std::vector<bool> path_colon;  // a `:` of `::`
  std::vector<bool> generic;     // a `<` or `>` of generic arguments

  explicit Level(Trees level)
      : trees(std::move(level)), path_colon(trees.size()), generic(trees.size()) {
    long open = 0;
    for (size_t i = 0; i < trees.size(); ++i) {
      char32_t c = punct(trees[i]);
      if (c == ':' && joint(trees[i]) && i + 1 < trees.size() && punct(trees[i + 1]) == ':') {
        path_colon[i] = path_colon[i + 1] = true;
      } else if (c == '<' && i > 0 && (is_name(trees[i - 1]) || path_colon[i - 1])) {
        generic[i] = true;
        ++open;
      } else if (c == '>' && open > 0 &&
                 !(i > 0 && joint(trees[i - 1]) &&
                   (punct(trees[i - 1]) == '-' || punct(trees[i - 1]) == '='))) {
        generic[i] = true;
        --open;
      }
    }
  }

  // A `&`, `*`, `-` or `!` that applies to what follows it.
  bool unary(size_t i) const {
    char32_t c = punct(trees[i]);
    if (c != '&' && c != '*' && c != '-' && c != '!') return false;
    if (i == 0) return true;
    const TokenTree& before = trees[i - 1];
    bool operand = is_name(before) || before.is_literal() || before.is_group() || generic[i - 1];
    return !operand;
  }

  // The white space between trees[i - 1] and trees[i].
  std::string_view gap(size_t i) const {
    const TokenTree& a = trees[i - 1];
    const TokenTree& b = trees[i];
    char32_t pa = punct(a);
    char32_t pb = punct(b);
    if (pa && pb && glues(pa, pb)) return joint(a) ? "" : " ";
    if (pa == '\'') return "";  // a lifetime
    if (pb == ',' || pb == ';' || pb == '.' || pb == '?') return "";
    if (pa == '.') return "";
    if (path_colon[i] && !path_colon[i - 1]) return is_name(a) || generic[i - 1] ? "" : " ";
    if (path_colon[i - 1]) return "";
    if (pb == ':') return "";
    if (pa == '#' || (pa == '!' && i >= 2 && punct(trees[i - 2]) == '#')) return "";  // `#[`, `#![`
    if (pb == '!' && is_name(a)) return "";  // a macro call
    if (pa == '!' && i >= 2 && is_name(trees[i - 2]) && b.is_group()) return "";
    if (generic[i] && pb == '<') return "";
    if (generic[i - 1] && pa == '<') return "";
    if (generic[i] && pb == '>') return "";
    bool opens = is_group(b, Delimiter::Parenthesis) || is_group(b, Delimiter::Bracket);
    if (opens && (is_name(a) || is_group(a, Delimiter::Parenthesis) ||
                  is_group(a, Delimiter::Bracket) || (generic[i - 1] && pa == '>'))) {
      return "";
    }
    if (unary(i - 1)) return "";
    return " ";
  }

  // Whether a statement or item ends after trees[i], in a block.
  bool ends_line(size_t i) const {
    const TokenTree& tree = trees[i];
    if (punct(tree) == ';') return true;
    if (is_group(tree, Delimiter::Bracket) && i > 0 &&
        (punct(trees[i - 1]) == '#' ||
         (punct(trees[i - 1]) == '!' && i > 1 && punct(trees[i - 2]) == '#'))) {
      return true;  // an attribute
    }
    if (!is_group(tree, Delimiter::Brace) || i + 1 >= trees.size()) return false;
    const TokenTree& next = trees[i + 1];
    char32_t c = punct(next);
    bool continues = c == ',' || c == ';' || c == '.' || c == '?' ||
                     (next.is_ident() && next.to_string() == "else");
    return !continues;
  }
};

// Blocks nested deeper than this are laid out on one line: their indentation
// would make the text grow with the square of the depth.
constexpr int kDeepestIndent = 32;

void newline(int depth, std::string& out) {
  if (depth > kDeepestIndent) {
    out += ' ';
    return;
  }
  out += '\n';
  out.append(static_cast<size_t>(depth) * 4, ' ');
}

// A tree as print() wrote it, for the check that the text reads back into
// the same trees.
struct Written {
  TreeKind kind;
  Delimiter delimiter = Delimiter::None;  // a group
  size_t size = 0;                        // a group: how many trees it holds
  std::string_view text;                  // not a group: its text
  std::optional<bool> joint;  // a punct whose spacing can change a token: whether it is joint
};

// Prints `trees` as the statements of a block at indent level 0, with a
// stack of the groups being printed rather than a call per level; appends
// to `written` each tree printed, depth first.
void print(Trees trees, std::string& out, std::vector<Written>& written) {
  struct Open {
    Level level;
    size_t next;
    bool block;  // the trees are a block's: statements and items one a line
    int depth;   // the indent level of the trees' lines
    char close;  // the group's closing delimiter, or 0
  };
  std::vector<Open> open;
  open.push_back({Level(std::move(trees)), 0, true, 0, 0});
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.level.trees.size()) {
      char close = top.close;
      bool block = top.block && !top.level.trees.empty();
      int depth = top.depth;
      open.pop_back();
      if (open.empty()) break;
      if (close == '}' && block) newline(depth - 1, out);
      if (close != 0) out += close;
      continue;
    }
    size_t i = top.next++;
    if (i > 0) {
      if (top.block && top.level.ends_line(i - 1)) {
        newline(top.depth, out);
      } else {
        out += top.level.gap(i);
      }
    }
    const TokenTree& tree = top.level.trees[i];
    auto group = tree.as_group();
    if (!group) {
      out += tree.to_string();
      Written leaf{tree.kind(), Delimiter::None, 0, tree.to_string(), std::nullopt};
      const Trees& level = top.level.trees;
      if (i + 1 < level.size() && punct(tree) && punct(level[i + 1]) &&
          glues(punct(tree), punct(level[i + 1]))) {
        leaf.joint = joint(tree);
      }
      written.push_back(leaf);
      continue;
    }
    int depth = top.depth;  // `top` is not used after the push below
    Trees inner = children(tree);
    written.push_back({TreeKind::Group, group->delimiter(), inner.size(), {}, std::nullopt});
    switch (group->delimiter()) {
      case Delimiter::Brace:
        out += '{';
        if (!inner.empty()) newline(depth + 1, out);
        open.push_back({Level(std::move(inner)), 0, true, depth + 1, '}'});
        break;
      case Delimiter::Parenthesis:
        out += '(';
        open.push_back({Level(std::move(inner)), 0, false, depth, ')'});
        break;
      case Delimiter::Bracket:
        out += '[';
        open.push_back({Level(std::move(inner)), 0, false, depth, ']'});
        break;
      case Delimiter::None:
        open.push_back({Level(std::move(inner)), 0, false, depth, 0});
        break;
    }
  }
}

// Whether `trees` are what print() wrote: the same trees, with the same
// spacing where spacing can change a token.
bool reads_back(TreeRun trees, const std::vector<Written>& written) {
  size_t next = 0;
  bool all = walk(trees, [&](const TokenTree& tree, const std::optional<TreeRun>& inner) {
    if (next == written.size()) return false;
    const Written& expected = written[next++];
    if (tree.kind() != expected.kind) return false;
    if (inner) {
      return tree.as_group()->delimiter() == expected.delimiter && inner->size() == expected.size;
    }
    return tree.to_string() == expected.text && (!expected.joint || joint(tree) == *expected.joint);
  });
  return all && next == written.size();
}

}  // namespace

std::optional<std::string> pretty(const Trees& trees, size_t begin, size_t end) {
  if (begin >= end) return std::string();
  Trees chosen(trees.begin() + static_cast<long>(begin), trees.begin() + static_cast<long>(end));
  size_t count = chosen.size();
  std::string text;
  std::vector<Written> written;
  print(std::move(chosen), text, written);
  // The text is read back by a host of its own, whose arenas go when the
  // check is done: the trees' own host keeps all it hands out to the end.
  standalone::Host reader;
  std::string error;
  kst_handle parsed = reader.parse(text, error);
  try {
    TreeRun trees = parsed == 0 ? TreeRun(reader.table(), nullptr, 0)
                                : TokenStream(reader.table(), parsed).trees();
    if (parsed == 0 || trees.size() != count || !reads_back(trees, written)) return std::nullopt;
  } catch (const HostError&) {
    return std::nullopt;
  }
  return text;
}

}  // namespace kst::expand
