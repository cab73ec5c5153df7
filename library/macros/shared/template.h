// Generated code, written as templates: source text of the library's own in
// which `$name` marks a hole. The host parses it without the holes' names
// (host_text), which only the library reads.
//
// A template is parsed by the host once per expansion and then filled, as
// often as needed, with the tokens given for its holes: the user's own
// tokens, as they came, so that they keep their spans, their edition and the
// invisible groups around them. The host fills it in one operation
// (stream_fill): a group of the template that holds a hole is made anew
// around its filled contents, and everything else goes into the output as
// parsed. Which groups hold holes, and which hole comes where, is worked out
// from the text when the library is compiled.
//
// Each template is declared with the names of its holes, which the compiler
// checks against its text, and each fill names every hole of its template
// once, by those names, which the compiler checks too:
//
//   KST_TEMPLATE(Call, "$function($argument)", function, argument)
//   parsed.fill<Call>(Hole<Call::function>{name}, Hole<Call::argument>{value});
//
// A template of pieces gives single trees of the library's own by name: a
// mark there names the trees that follow it, up to the next mark, and is
// left out of the host's text with the spaces after it (so `<$lifetime 'a`
// is the joint `<'a`).
//
//   KST_PIECES(Punctuation, "$comma , $lifetime 'a", comma, lifetime)
//   parsed.pieces<Punctuation>().tree<Punctuation::comma>()
//
// Each macro declares its templates in a .def file of KST_TEMPLATE and
// KST_PIECES lines, which the unit tests lex one by one.
#ifndef KESTRELON_LIBRARY_MACROS_SHARED_TEMPLATE_H
#define KESTRELON_LIBRARY_MACROS_SHARED_TEMPLATE_H

#include <cstdint>
#include <initializer_list>

#include "library/tokens/token.h"

namespace kst {

// How a template's text marks a hole or a piece: `$` and a name of ASCII
// letters, digits and `_`. The library's templates, their checks as the
// library compiles and the unit tests all read it from here.
struct MarkSyntax {
  static constexpr char kMarker = '$';
  static constexpr bool is_name_char(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
};

class Template {
 public:
  static constexpr size_t kMaxGroups = 32;
  static constexpr size_t kMaxHoles = 16;
  static constexpr size_t kMaxNames = 8;
  static constexpr size_t kMaxText = 1024;

  // What the marks of a text are: holes, or the names of pieces.
  enum class Marks { Holes, Pieces };

  // `text` must form valid tokens; its marks are `$` and a name, and it has
  // no other `$` and no character literal. Punctuation right before a hole
  // would be joint to the `$`, so a space must part them: `a:: $b`. `names`
  // are the marks' names, as a list `a, b` (KST_TEMPLATE's, spelt out): each
  // mark of the text is one of them, and each of them marks the text, a
  // hole at least once, a piece once and in the order of the list, the
  // first at the start. Anything else fails to compile, as a throw here.
  constexpr Template(Text text, Text names, Marks marks) : marks_(marks) {
    read_names(names);
    // The groups, numbered in the order they open, innermost last.
    size_t open[kMaxGroups] = {};
    size_t depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (marks_ == Marks::Pieces && depth == 0) count_tree(text, i);
      if (c == '"') {
        size_t start = i;
        for (++i; i < text.size() && text[i] != '"'; ++i) {
          if (text[i] == '\\') ++i;
        }
        // A suffix is the literal's own.
        while (i + 1 < text.size() && MarkSyntax::is_name_char(text[i + 1])) ++i;
        for (; start <= i && start < text.size(); ++start) keep(text[start]);
        continue;
      }
      if (c == MarkSyntax::kMarker) {
        i = read_mark(text, i, depth, open) - 1;
        continue;
      }
      keep(c);
      if (c == '(' || c == '[' || c == '{') {
        if (groups_ == kMaxGroups || depth == kMaxGroups) throw "too many groups in a template";
        open[depth++] = groups_++;
      } else if (c == ')' || c == ']' || c == '}') {
        if (depth == 0) throw "unbalanced template";
        --depth;
        inside_[open[depth]] = static_cast<uint8_t>(groups_ - open[depth] - 1);
      }
    }
    if (depth != 0) throw "unbalanced template";
    for (size_t name = 0; name < names_; ++name) {
      if (!marked_[name]) throw "a declared name that marks nothing in the template";
    }
  }

  // The text that the host parses: each hole a `$` alone, without its name,
  // which is the library's alone (the host fills the holes in the order of
  // the text): one token less for the host to lex and to read. A piece's
  // name is left out.
  Text host_text() const { return Text(host_text_, host_size_); }
  constexpr Marks marks() const { return marks_; }
  // The declared names, in their order.
  constexpr size_t names() const { return names_; }
  Text name(size_t index) const { return name_texts_[index]; }
  // The holes, in the order of the text: the declared name of each.
  constexpr size_t holes() const { return holes_; }
  constexpr size_t hole_name(size_t hole) const { return hole_names_[hole]; }
  // The piece named `index`: where its trees begin among the text's trees,
  // and how many there are.
  constexpr size_t piece_start(size_t index) const { return piece_starts_[index]; }
  constexpr size_t piece_size(size_t index) const {
    return (index + 1 < names_ ? piece_starts_[index + 1] : trees_) - piece_starts_[index];
  }
  // The template as the host fills it, once parsed into `stream`.
  kst_template shape(kst_handle stream) const { return {stream, holed_, inside_, groups_}; }
  // Which groups hold holes; how many groups each holds (see kst_template).
  uint64_t holed() const { return holed_; }
  size_t groups() const { return groups_; }
  size_t groups_inside(size_t group) const { return inside_[group]; }

 private:
  static constexpr bool is_punctuation(char c) {
    switch (c) {
      case '=':
      case '<':
      case '>':
      case '!':
      case '~':
      case '+':
      case '-':
      case '*':
      case '/':
      case '%':
      case '^':
      case '&':
      case '|':
      case '@':
      case '.':
      case ',':
      case ';':
      case ':':
      case '#':
      case '$':
      case '?':
      case '\'':
        return true;
      default:
        return false;
    }
  }
  // Counts the top-level tree that the character at `i` begins, if it
  // begins one: a punct (a mark is none), a word, a literal or a group.
  constexpr void count_tree(Text text, size_t i) {
    char c = text[i];
    bool starts_word =
        MarkSyntax::is_name_char(c) && (i == 0 || !MarkSyntax::is_name_char(text[i - 1]));
    bool punct = is_punctuation(c) && c != MarkSyntax::kMarker;
    if (starts_word || punct || c == '"' || c == '(' || c == '[' || c == '{') ++trees_;
  }
  static constexpr bool same(Text a, Text b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  constexpr void keep(char c) {
    if (host_size_ == kMaxText) throw "too long a template";
    host_text_[host_size_++] = c;
  }

  // `names` as KST_TEMPLATE spells its list out: names parted by `,` and spaces.
  constexpr void read_names(Text names) {
    size_t i = 0;
    while (i < names.size()) {
      size_t end = i;
      while (end < names.size() && MarkSyntax::is_name_char(names[end])) ++end;
      if (end == i) throw "a template's names must be a list of names";
      if (names_ == kMaxNames) throw "too many names in a template";
      name_texts_[names_++] = names.substr(i, end - i);
      i = end;
      while (i < names.size() && (names[i] == ',' || names[i] == ' ')) ++i;
    }
  }

  // Reads the mark at `at`, `depth` groups deep, of which `open` are the
  // numbers; gives where the text goes on.
  constexpr size_t read_mark(Text text, size_t at, size_t depth, const size_t* open) {
    size_t end = at + 1;
    while (end < text.size() && MarkSyntax::is_name_char(text[end])) ++end;
    if (end == at + 1) throw "a mark without a name";
    Text mark = text.substr(at + 1, end - at - 1);
    size_t index = 0;
    while (index < names_ && !same(name_texts_[index], mark)) ++index;
    if (index == names_) throw "a mark whose name the template does not declare";
    if (marks_ == Marks::Pieces) {
      if (depth != 0) throw "a piece's name inside a group";
      if (marked_[index] || (index > 0 && !marked_[index - 1])) {
        throw "pieces named other than once each, in the declared order";
      }
      if (index == 0 && trees_ != 0) throw "trees before the first piece's name";
      piece_starts_[index] = trees_;
      marked_[index] = true;
      while (end < text.size() && text[end] == ' ') ++end;
      return end;
    }
    if (at > 0 && is_punctuation(text[at - 1])) throw "punctuation right before a hole";
    if (holes_ == kMaxHoles) throw "too many holes in a template";
    marked_[index] = true;
    hole_names_[holes_++] = index;
    for (size_t level = 0; level < depth; ++level) holed_ |= uint64_t{1} << open[level];
    keep(MarkSyntax::kMarker);
    keep(' ');
    return end;
  }

  Marks marks_;
  size_t names_ = 0;
  Text name_texts_[kMaxNames] = {};
  bool marked_[kMaxNames] = {};
  size_t groups_ = 0;
  uint64_t holed_ = 0;
  uint8_t inside_[kMaxGroups] = {};
  size_t holes_ = 0;
  size_t hole_names_[kMaxHoles] = {};
  size_t trees_ = 0;  // of pieces, at the top level, as the host parses host_text
  size_t piece_starts_[kMaxNames] = {};
  char host_text_[kMaxText] = {};
  size_t host_size_ = 0;
};

// Declares the template `Name`: a type whose enum `Name::Name` names its
// holes (`Name::hole`) and whose `text` is the Template, checked as it
// compiles against those names.
#define KST_TEMPLATE(Name, text, ...) KST_MARKED(Name, text, Holes, __VA_ARGS__)
// Declares the pieces `Name`: the same, the names those of its pieces.
#define KST_PIECES(Name, text, ...) KST_MARKED(Name, text, Pieces, __VA_ARGS__)
#define KST_MARKED(Name_, text_, marks, ...)                                                   \
  struct Name_ {                                                                               \
    enum Name : size_t { __VA_ARGS__ };                                                        \
    static constexpr ::kst::Template text{text_, #__VA_ARGS__, ::kst::Template::Marks::marks}; \
  };

// What fills a hole: one tree, a run of trees or a stream; nothing by default.
class Tokens {
 public:
  Tokens() = default;
  Tokens(const TokenTree& tree) : tree_(tree.raw()), count_(1), one_(true) {}
  Tokens(const TreeRun& trees) : run_(trees.data()), count_(trees.size()) {}
  Tokens(const TreeList& trees) : Tokens(TreeRun(trees)) {}
  Tokens(const TokenStream& stream) : stream_(stream.handle()) {}
  // A stream that is used no further, whose trees the host may move.
  static Tokens taken(const TokenStream& stream) {
    Tokens tokens(stream);
    tokens.take_ = true;
    return tokens;
  }

  // As the host takes it; refers to this value, which must outlive the use.
  kst_fill fill() const { return {stream_, take_, one_ ? &tree_ : run_, count_}; }

 private:
  kst_tree tree_{};
  const kst_tree* run_ = nullptr;
  size_t count_ = 0;
  bool one_ = false;
  kst_handle stream_ = 0;
  bool take_ = false;
};

// The tokens for the hole `Name` of a template: `Hole<T::name>{tokens}`.
template <auto Name>
struct Hole {
  Tokens tokens;
};

// Whether `given`, the names of a fill's holes, name each of `count` holes once.
template <size_t count, size_t... given>
constexpr bool names_each_once() {
  bool named[count + 1] = {};
  for (size_t name : {given..., count}) {
    if (name < count && named[name]) return false;
    named[name] = true;
  }
  for (bool each : named) {
    if (!each) return false;
  }
  return true;
}

// For each hole of T's text, in order, which of the fills `given` goes
// there; a fill whose holes are not each of T's once does not compile.
template <typename T, typename T::Name... given>
struct FillOrder {
  static_assert(T::text.marks() == Template::Marks::Holes, "a template, not pieces");
  static_assert(names_each_once<T::text.names(), given...>(),
                "a fill names each hole of its template once");
  constexpr FillOrder() : at() {
    size_t names[] = {given..., Template::kMaxNames};
    for (size_t hole = 0; hole < T::text.holes(); ++hole) {
      while (at[hole] < sizeof...(given) && names[at[hole]] != T::text.hole_name(hole)) {
        ++at[hole];
      }
    }
  }
  uint8_t at[Template::kMaxHoles];
};
template <typename T, typename T::Name... given>
inline constexpr FillOrder<T, given...> kFillOrder{};

// Several templates parsed at once, which costs the host one parse: those
// that an expansion uses, whichever they are.
class ParsedTemplates {
 public:
  ParsedTemplates(const kst_host* host, std::initializer_list<const Template*> templates);

  // The template T's tokens, which must be among those parsed, with each of
  // its holes filled, appended to `out`: `holes` name each hole once.
  template <typename T, typename T::Name... names>
  void fill(TokenStream& out, Hole<names>... holes) const {
    const Tokens* given[] = {&holes.tokens...};
    fill_in_order(&out, T::text, given, kFillOrder<T, names...>.at);
  }
  // The same, as a stream of its own.
  template <typename T, typename T::Name... names>
  TokenStream fill(Hole<names>... holes) const {
    const Tokens* given[] = {&holes.tokens...};
    return fill_in_order(nullptr, T::text, given, kFillOrder<T, names...>.at);
  }

  // The pieces T, which must be among those parsed.
  template <typename T>
  class Pieces {
   public:
    static_assert(T::text.marks() == Template::Marks::Pieces, "pieces, not a template");
    explicit Pieces(TreeRun trees) : trees_(trees) {}
    // The trees of the piece `name`; the one tree of a piece of one.
    template <typename T::Name name>
    TreeRun run() const {
      return TreeRun(trees_.host(), trees_.data() + T::text.piece_start(name),
                     T::text.piece_size(name));
    }
    template <typename T::Name name>
    TokenTree tree() const {
      static_assert(T::text.piece_size(name) == 1, "a piece of one tree");
      return trees_[T::text.piece_start(name)];
    }

   private:
    TreeRun trees_;
  };
  template <typename T>
  Pieces<T> pieces() const {
    return Pieces<T>(parsed(T::text).trees());
  }

 private:
  struct Entry {
    const Template* text;
    TokenStream parsed;
  };
  // `text` as parsed; throws InternalError when it was not.
  const TokenStream& parsed(const Template& text) const;
  // `text` filled, its hole i with `given[order[i]]`: appended to `out`,
  // or without one, as a stream of its own.
  TokenStream fill_in_order(TokenStream* out, const Template& text, const Tokens* const* given,
                            const uint8_t* order) const;

  const kst_host* host_;
  List<Entry> parsed_;
};

}  // namespace kst

#endif
