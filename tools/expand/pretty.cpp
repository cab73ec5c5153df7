#include "pretty.h"

#include <string_view>

#include "trees.h"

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
  const Trees& trees;
  std::vector<bool> path_colon;  // a `:` of `::`
  std::vector<bool> generic;     // a `<` or `>` of generic arguments

  explicit Level(const Trees& level)
      : trees(level), path_colon(level.size()), generic(level.size()) {
    long open = 0;
    for (size_t i = 0; i < level.size(); ++i) {
      char32_t c = punct(level[i]);
      if (c == ':' && joint(level[i]) && i + 1 < level.size() && punct(level[i + 1]) == ':') {
        path_colon[i] = path_colon[i + 1] = true;
      } else if (c == '<' && i > 0 && (is_name(level[i - 1]) || path_colon[i - 1])) {
        generic[i] = true;
        ++open;
      } else if (c == '>' && open > 0 &&
                 !(i > 0 && joint(level[i - 1]) &&
                   (punct(level[i - 1]) == '-' || punct(level[i - 1]) == '='))) {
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

void print(const Trees& trees, bool block, int depth, std::string& out);

void newline(int depth, std::string& out) {
  out += '\n';
  out.append(static_cast<size_t>(depth) * 4, ' ');
}

void print_tree(const TokenTree& tree, int depth, std::string& out) {
  auto group = tree.as_group();
  if (!group) {
    out += tree.to_string();
    return;
  }
  Trees inner = children(tree);
  switch (group->delimiter()) {
    case Delimiter::Brace:
      out += '{';
      if (!inner.empty()) {
        newline(depth + 1, out);
        print(inner, true, depth + 1, out);
        newline(depth, out);
      }
      out += '}';
      return;
    case Delimiter::Parenthesis:
      out += '(';
      print(inner, false, depth, out);
      out += ')';
      return;
    case Delimiter::Bracket:
      out += '[';
      print(inner, false, depth, out);
      out += ']';
      return;
    case Delimiter::None:
      print(inner, false, depth, out);
      return;
  }
}

void print(const Trees& trees, bool block, int depth, std::string& out) {
  Level level(trees);
  for (size_t i = 0; i < trees.size(); ++i) {
    if (i > 0) {
      if (block && level.ends_line(i - 1)) {
        newline(depth, out);
      } else {
        out += level.gap(i);
      }
    }
    print_tree(trees[i], depth, out);
  }
}

// The same trees, with the same spacing where spacing can change a token.
bool same(const Trees& a, const Trees& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind() != b[i].kind()) return false;
    if (auto group = a[i].as_group()) {
      if (group->delimiter() != b[i].as_group()->delimiter() ||
          !same(children(a[i]), children(b[i]))) {
        return false;
      }
    } else if (a[i].to_string() != b[i].to_string()) {
      return false;
    } else if (i + 1 < a.size() && punct(a[i]) && punct(a[i + 1]) &&
               glues(punct(a[i]), punct(a[i + 1])) && joint(a[i]) != joint(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> pretty(const Trees& trees, size_t begin, size_t end) {
  if (begin >= end) return std::string();
  Trees chosen(trees.begin() + static_cast<long>(begin), trees.begin() + static_cast<long>(end));
  std::string text;
  print(chosen, true, 0, text);
  try {
    TokenStream parsed = TokenStream::parse(chosen.front().host(), text);
    if (!same(chosen, trees_of(parsed))) return std::nullopt;
  } catch (const LexError&) {
    return std::nullopt;
  } catch (const HostError&) {
    return std::nullopt;
  }
  return text;
}

}  // namespace kst::expand
