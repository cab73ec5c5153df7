// What a message shows of the tokens it is about: their text, printed here
// with a stack of our own and cut short, never the host's printing of a whole
// group, whose time, memory and stack grow with the group.

#include "library/macros/shared/excerpt.h"

#include "library/support/identifier.h"
#include "library/tokens/delimiters.h"

namespace kst {
namespace {

// Takes text until kExcerptLength characters are in, and notes whether any
// was left out.
class Excerpt {
 public:
  // Appends what fits of `text`.
  void add(Text text) {
    for (size_t i = 0; i < text.size(); ++i) {
      bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
      if (starts_character && characters_ == kExcerptLength) {
        cut_ = true;
        return;
      }
      characters_ += starts_character;
      out_.append(text[i]);
    }
  }
  bool cut() const { return cut_; }
  String finish() {
    if (cut_) out_.append("...");
    return move(out_);
  }

 private:
  String out_;
  size_t characters_ = 0;
  bool cut_ = false;
};

// A token of the print: an identifier, punct or literal, or a delimiter.
struct Printed {
  enum Kind { Nothing, Ident, Punct, Literal, Open, Close } kind = Nothing;
  Text text;
  char32_t ch = 0;  // a punct's character, or a delimiter
  bool joint = false;
  bool ends_path_separator = false;  // the second `:` of `::`

  bool is_punct(char32_t c) const { return kind == Punct && ch == c; }
  // Whether an identifier is one that rustc's printer joins to the `(` or
  // `!` after it: any but a keyword, and of those `fn`, `Self` and `pub`.
  bool joins_call() const {
    return kind == Ident &&
           (!lex::is_reserved(text) || text == "fn" || text == "Self" || text == "pub");
  }
};

// Whether a space goes between `before` and `after`: between any two tokens,
// as rustc prints tokens whose spacing it does not know, but where Rust is
// written without one: after a joint punct (`->`, `'a`) and inside
// delimiters (but for braces); before `,` and `;`, and after a word before
// `:` and `.` (`x: u8`, `a::b`, `x.0`); after `<`, `&` and `::`, before `>`
// after a word or `>`, and between an identifier and `<` (`Vec<&Vec<u8>>`);
// `*const`, `f(x)`, `m!(x)`, `!(x)`, `#[x]`, `$x`.
bool spaced_apart(const Printed& before, const Printed& after) {
  if (before.kind == Printed::Nothing) return false;
  if (before.kind == Printed::Open) return before.ch == '{' && after.kind != Printed::Close;
  if (after.kind == Printed::Close) return after.ch == '}' && before.kind != Printed::Open;
  if (before.kind == Printed::Punct) {
    if (before.joint || before.ends_path_separator) return false;
    char32_t c = before.ch;
    if (c == '<' || c == '&') return false;
    if ((c == '.' || c == '$') && after.kind == Printed::Ident) return false;
    if (c == '.' && after.kind == Printed::Literal) return false;
    if (c == '*' && after.kind == Printed::Ident && (after.text == "const" || after.text == "mut"))
      return false;
    bool call = after.kind == Printed::Open && (after.ch == '(' || after.ch == '[');
    if (call && (c == '!' || (c == '#' && after.ch == '['))) return false;
  }
  if (after.kind == Printed::Punct) {
    char32_t c = after.ch;
    if ((c == ',' || c == ';') && !before.is_punct(',') && !before.is_punct(';')) return false;
    bool word_before = before.kind != Printed::Punct;
    if (word_before && (c == ':' || c == '.')) return false;
    if (c == '>' && (word_before || before.is_punct('>'))) return false;
    if (c == '<' && before.kind == Printed::Ident) return false;
    if (c == '!' && before.joins_call()) return false;
  }
  return !(after.kind == Printed::Open && after.ch == '(' && before.joins_call());
}

// How many trees of a group the copy that debug_excerpt asks the debug text
// of keeps, in the order they are written. Each tree's debug text begins
// with more than ten characters of its own (`Punct { ch: `, `Ident { `,
// `Group { `, ...) before the next tree's, so that the copy's text and the
// group's agree on far more than an excerpt shows.
constexpr size_t kDebugTrees = 16;

}  // namespace

String excerpt(Text text) {
  Excerpt out;
  out.add(text);
  return out.finish();
}

String excerpt(const TokenTree& tree) { return excerpt(TreeRun(tree.host(), &tree.raw(), 1)); }

String excerpt(TreeRun trees) {
  Excerpt out;
  struct Level {
    TreeRun trees;
    size_t next;
    char close;  // 0 for the trees themselves and for an invisible group
  };
  List<Level> levels{{trees, 0, 0}};
  Printed before;
  while (!levels.empty() && !out.cut()) {
    Level& level = levels.back();
    Printed now;
    char delimiter = 0;
    if (level.next == level.trees.size()) {
      delimiter = level.close;
      levels.pop_back();
      if (delimiter == 0) continue;
      now.kind = Printed::Close;
    } else {
      TokenTree tree = level.trees[level.next++];
      if (auto group = tree.as_group()) {
        // An invisible group prints as its contents, spaced as if they stood
        // in its place.
        delimiter = opening_char(static_cast<uint32_t>(group->delimiter()));
        levels.push_back({group->trees(), 0, closing_of(delimiter)});
        if (delimiter == 0) continue;
        now.kind = Printed::Open;
      } else {
        now.kind = tree.is_ident()   ? Printed::Ident
                   : tree.is_punct() ? Printed::Punct
                                     : Printed::Literal;
        now.text = text_of(tree);
        if (auto punct = tree.as_punct()) {
          now.ch = punct->as_char();
          now.joint = punct->spacing() == Spacing::Joint;
          now.ends_path_separator = now.ch == ':' && before.is_punct(':') && before.joint;
        }
      }
    }
    if (delimiter != 0) {
      now.ch = static_cast<unsigned char>(delimiter);
      now.text = Text(&delimiter, 1);
    }
    if (spaced_apart(before, now)) out.add(" ");
    out.add(now.text);
    if (delimiter != 0) now.text = Text();  // it is of this turn only
    before = now;
  }
  return out.finish();
}

String debug_excerpt(const TokenTree& tree) {
  auto group = tree.as_group();
  if (!group) return excerpt(tree.debug());
  // The copy of each open group, its contents as copied so far.
  struct Level {
    Group original;
    TreeRun trees;
    size_t next;
    TokenStream copy;
  };
  const kst_host* host = tree.host();
  List<Level> levels{{*group, group->trees(), 0, TokenStream::empty(host)}};
  size_t kept = 1;
  for (;;) {
    Level& level = levels.back();
    if (level.next == level.trees.size() || kept == kDebugTrees) {
      Group copy = Group::make(level.original.delimiter(), level.copy, level.original.span());
      levels.pop_back();
      if (levels.empty()) return excerpt(copy.debug());
      levels.back().copy.push(copy);
      continue;
    }
    TokenTree next = level.trees[level.next++];
    ++kept;
    if (auto inner = next.as_group()) {
      levels.push_back({*inner, inner->trees(), 0, TokenStream::empty(host)});
    } else {
      level.copy.push(next);
    }
  }
}

}  // namespace kst
