// Generated code, written as templates: source text of the library's own in
// which `$name` marks a hole.
//
// As the library compiles, each template is read into steps, which the host
// follows to make its tokens: it makes the identifiers and puncts itself, as
// values of its own, parses only the groups without a hole, the literals and
// the runs of its own tokens that begin a holed group or the template (its
// host text, once per expansion, with the other templates of the expansion),
// and makes each group that holds a hole anew around its filled contents.
// The holes are filled, as often as needed, with the tokens given for them:
// the user's own tokens, as they came, so that they keep their spans, their
// edition and the invisible groups around them. The host fills a template in
// one operation (stream_fill, or stream_filled for a new stream).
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
// left out of the host's text, which is the whole text, with the spaces after
// it (so `<$lifetime 'a` is the joint `<'a`).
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
  static constexpr size_t kMaxHoles = 16;
  static constexpr size_t kMaxNames = 8;
  static constexpr size_t kMaxSteps = 128;
  static constexpr size_t kMaxText = 1024;
  // The fewest trees at the start of a group that are worth a run: one
  // tree more than the copy of the run that stands for them. A template's
  // own start is a run from three trees on: the host begins a new stream
  // with it, but must split it into trees where the template is appended
  // to a stream that holds some already.
  static constexpr size_t kMinRun = 2;
  static constexpr size_t kMinStartRun = 3;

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
    if (marks_ == Marks::Holes) {
      read_holes(text);
    } else {
      read_pieces(text);
    }
    for (size_t name = 0; name < names_; ++name) {
      if (!marked_[name]) throw "a declared name that marks nothing in the template";
    }
  }

  // The text that the host parses: a template's groups without a hole, its
  // literals and its runs, in order, each one tree; the whole text of pieces.
  Text host_text() const { return Text(host_text_, host_size_); }
  // How many trees the host parses of host_text.
  constexpr size_t parsed_count() const { return parsed_; }
  constexpr Marks marks() const { return marks_; }
  // The declared names, in their order.
  constexpr size_t names() const { return names_; }
  Text name(size_t index) const { return name_texts_[index]; }
  // The holes, in the order of the text: the declared name of each.
  constexpr size_t holes() const { return holes_; }
  constexpr size_t hole_name(size_t hole) const { return hole_names_[hole]; }
  // The steps of a template, in the order of its text.
  constexpr size_t step_count() const { return step_count_; }
  constexpr const kst_step& step(size_t index) const { return steps_[index]; }
  // The piece named `index`: where its trees begin among the text's trees,
  // and how many there are.
  constexpr size_t piece_start(size_t index) const { return piece_starts_[index]; }
  constexpr size_t piece_size(size_t index) const {
    return (index + 1 < names_ ? piece_starts_[index + 1] : parsed_) - piece_starts_[index];
  }
  // The template as the host fills it, its parsed and run steps taking
  // `parsed`.
  kst_template shape(TreeRun parsed) const {
    return {steps_, step_count_, parsed.data(), parsed.size()};
  }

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
  static constexpr bool opens(char c) { return c == '(' || c == '[' || c == '{'; }
  static constexpr bool closes(char c) { return c == ')' || c == ']' || c == '}'; }
  static constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static constexpr uint32_t delimiter(char open) {
    return open == '(' ? KST_PARENTHESIS : open == '[' ? KST_BRACKET : KST_BRACE;
  }

  // Reads a template's steps. A group is made by the host unless it holds
  // neither a hole nor nothing: such a group, and a literal, go whole into
  // the host's text, to be parsed, and so does the run that begins a holed
  // group or the template.
  constexpr void read_holes(Text text) {
    size_t depth = 0;
    size_t i = read_run(text, 0, kMinStartRun);
    while (i < text.size()) {
      char c = text[i];
      size_t end = i + 1;
      if (c == ' ') {
      } else if (c == MarkSyntax::kMarker) {
        if (i > 0 && is_punctuation(text[i - 1])) throw "punctuation right before a hole";
        if (holes_ == kMaxHoles) throw "too many holes in a template";
        end = name_end(text, end);
        size_t name = declared(text.substr(i + 1, end - i - 1));
        marked_[name] = true;
        hole_names_[holes_++] = name;
        add_step(KST_STEP_HOLE, 0, 0, Text());
      } else if (opens(c)) {
        bool holed = false;
        size_t close = group_end(text, i, holed);
        if (holed || close == i + 2) {
          ++depth;
          add_step(KST_STEP_OPEN, delimiter(c), 0, Text());
          if (holed) end = read_run(text, end, kMinRun);
        } else {
          end = close;
          add_parsed(text.substr(i, end - i));
        }
      } else if (closes(c)) {
        if (depth-- == 0) throw "unbalanced template";
        add_step(KST_STEP_CLOSE, 0, 0, Text());
      } else if (c == '"' || is_digit(c)) {
        end = literal_end(text, i);
        add_parsed(text.substr(i, end - i));
      } else if (MarkSyntax::is_name_char(c)) {
        end = name_end(text, i);
        add_step(KST_STEP_IDENT, 0, 0, text.substr(i, end - i));
      } else if (is_punctuation(c)) {
        // Joint before another punct, as a parse makes it, and a lifetime's
        // quote before its name.
        bool joint = c == '\'' || (end < text.size() && is_punctuation(text[end]));
        add_step(KST_STEP_PUNCT, static_cast<unsigned char>(c), joint ? KST_JOINT : KST_ALONE,
                 Text());
      } else {
        throw "a character that a template cannot hold";
      }
      i = end;
    }
    if (depth != 0) throw "unbalanced template";
  }

  // Reads the run of the template's own tokens that the template or the
  // contents of a holed group begin with, from `at` to the first hole or
  // holed group, and returns where it ends: `at` when it is shorter than
  // `fewest` trees. The host's text holds a run as one parenthesized group,
  // and the host begins the group (or the stream) that it makes with a copy
  // of the run's parsed contents, so that its tokens cost it nothing each.
  // Its last token is spaced as it is in the template: alone, since no
  // punctuation follows it there.
  constexpr size_t read_run(Text text, size_t at, size_t fewest) {
    size_t trees = 0;
    size_t end = at;
    size_t i = at;
    while (i < text.size()) {
      char c = text[i];
      size_t next = i + 1;
      if (c == ' ') {
        i = next;
        continue;
      }
      if (opens(c)) {
        bool holed = false;
        next = group_end(text, i, holed);
        if (holed) break;
      } else if (c == '"' || is_digit(c)) {
        next = literal_end(text, i);
      } else if (MarkSyntax::is_name_char(c)) {
        next = name_end(text, i);
      } else if (c == MarkSyntax::kMarker || !is_punctuation(c)) {
        break;
      }
      ++trees;
      i = end = next;
    }
    if (trees < fewest) return at;
    if (host_size_ != 0) keep(' ');
    keep('(');
    keep(text.substr(at, end - at));
    keep(')');
    ++parsed_;
    add_step(KST_STEP_RUN, 0, 0, Text());
    return end;
  }

  // Where the group that opens at `at` ends, after its closing delimiter;
  // `holed` is set if it holds a hole.
  static constexpr size_t group_end(Text text, size_t at, bool& holed) {
    size_t depth = 0;
    while (at < text.size()) {
      char c = text[at];
      if (c == '"') {
        at = literal_end(text, at);
        continue;
      }
      ++at;
      if (c == MarkSyntax::kMarker) holed = true;
      if (opens(c)) ++depth;
      if (closes(c) && --depth == 0) return at;
    }
    throw "unbalanced template";
  }

  // Reads pieces: the host's text is the whole text without the marks, and
  // each mark names the top-level trees that follow it.
  constexpr void read_pieces(Text text) {
    size_t depth = 0;
    size_t i = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == MarkSyntax::kMarker) {
        if (depth != 0) throw "a piece's name inside a group";
        size_t end = name_end(text, i + 1);
        size_t name = declared(text.substr(i + 1, end - i - 1));
        if (marked_[name] || (name > 0 && !marked_[name - 1])) {
          throw "pieces named other than once each, in the declared order";
        }
        if (name == 0 && parsed_ != 0) throw "trees before the first piece's name";
        marked_[name] = true;
        piece_starts_[name] = parsed_;
        while (end < text.size() && text[end] == ' ') ++end;
        i = end;
        continue;
      }
      if (depth == 0) count_tree(text, i);
      size_t end = c == '"' ? literal_end(text, i) : i + 1;
      keep(text.substr(i, end - i));
      if (opens(c)) ++depth;
      if (closes(c) && depth-- == 0) throw "unbalanced template";
      i = end;
    }
    if (depth != 0) throw "unbalanced template";
  }

  // The index of the declared name that a mark gives.
  constexpr size_t declared(Text mark) const {
    if (mark.empty()) throw "a mark without a name";
    size_t index = 0;
    while (index < names_ && !same(name_texts_[index], mark)) ++index;
    if (index == names_) throw "a mark whose name the template does not declare";
    return index;
  }

  constexpr void add_step(uint32_t kind, uint32_t value, uint32_t spacing, Text text) {
    if (step_count_ == kMaxSteps) throw "too many steps in a template";
    steps_[step_count_++] = kst_step{kind, value, spacing, kst_str{text.data(), text.size()}};
  }

  // A part of the text that the host parses into one tree.
  constexpr void add_parsed(Text part) {
    if (host_size_ != 0) keep(' ');
    keep(part);
    ++parsed_;
    add_step(KST_STEP_PARSED, 0, 0, Text());
  }

  // Where the name that starts at `at` ends.
  static constexpr size_t name_end(Text text, size_t at) {
    while (at < text.size() && MarkSyntax::is_name_char(text[at])) ++at;
    return at;
  }

  // Where the literal that starts at `at` ends: a number, or a string with
  // its suffix.
  static constexpr size_t literal_end(Text text, size_t at) {
    if (text[at] != '"') return name_end(text, at);
    for (++at; at < text.size() && text[at] != '"'; ++at) {
      if (text[at] == '\\') ++at;
    }
    if (at >= text.size()) throw "an unterminated literal in a template";
    return name_end(text, at + 1);
  }

  // Counts the top-level tree that the character at `i` begins, if it
  // begins one: a punct (a mark is none), a word, a literal or a group.
  constexpr void count_tree(Text text, size_t i) {
    char c = text[i];
    bool starts_word =
        MarkSyntax::is_name_char(c) && (i == 0 || !MarkSyntax::is_name_char(text[i - 1]));
    bool punct = is_punctuation(c) && c != MarkSyntax::kMarker;
    if (starts_word || punct || c == '"' || opens(c)) ++parsed_;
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
  constexpr void keep(Text part) {
    for (size_t i = 0; i < part.size(); ++i) keep(part[i]);
  }

  // `names` as KST_TEMPLATE spells its list out: names parted by `,` and spaces.
  constexpr void read_names(Text names) {
    size_t i = 0;
    while (i < names.size()) {
      size_t end = name_end(names, i);
      if (end == i) throw "a template's names must be a list of names";
      if (names_ == kMaxNames) throw "too many names in a template";
      name_texts_[names_++] = names.substr(i, end - i);
      i = end;
      while (i < names.size() && (names[i] == ',' || names[i] == ' ')) ++i;
    }
  }

  Marks marks_;
  size_t names_ = 0;
  Text name_texts_[kMaxNames] = {};
  bool marked_[kMaxNames] = {};
  size_t holes_ = 0;
  size_t hole_names_[kMaxHoles] = {};
  kst_step steps_[kMaxSteps] = {};
  size_t step_count_ = 0;
  // The trees that the host parses of host_text: a template's parsed steps,
  // the top-level trees of pieces.
  size_t parsed_ = 0;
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
    return Pieces<T>(parsed(T::text));
  }

 private:
  struct Entry {
    const Template* text;
    TreeRun parsed;
  };
  // The trees parsed of `text`; throws InternalError when it was not parsed.
  const TreeRun& parsed(const Template& text) const;
  // `text` filled, its hole i with `given[order[i]]`: appended to `out`,
  // or without one, as a stream of its own.
  TokenStream fill_in_order(TokenStream* out, const Template& text, const Tokens* const* given,
                            const uint8_t* order) const;

  const kst_host* host_;
  List<Entry> parsed_;
};

}  // namespace kst

#endif
