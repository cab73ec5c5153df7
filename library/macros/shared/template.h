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
#ifndef KESTRELON_LIBRARY_MACROS_SHARED_TEMPLATE_H
#define KESTRELON_LIBRARY_MACROS_SHARED_TEMPLATE_H

#include <cstdint>
#include <initializer_list>

#include "library/tokens/token.h"

namespace kst {

class Template {
 public:
  static constexpr size_t kMaxGroups = 32;
  static constexpr size_t kMaxHoles = 16;
  static constexpr size_t kMaxText = 1024;

  // `text` must form valid tokens; its holes are `$` and an identifier, and
  // it has no other `$` and no character literal. Punctuation right before a
  // hole would be joint to the `$`, so a space must part them: `a:: $b`.
  constexpr explicit Template(Text text) {
    // The groups, numbered in the order they open, innermost last.
    size_t open[kMaxGroups] = {};
    size_t depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '"') {
        size_t start = i;
        for (++i; i < text.size() && text[i] != '"'; ++i) {
          if (text[i] == '\\') ++i;
        }
        for (; start <= i && start < text.size(); ++start) keep(text[start]);
        continue;
      }
      if (c == '$') {
        if (i > 0 && is_punctuation(text[i - 1])) throw "punctuation right before a hole";
        if (holes_ == kMaxHoles) throw "too many holes in a template";
        size_t end = i + 1;
        while (end < text.size() && is_word_char(text[end])) ++end;
        if (end == i + 1) throw "a hole without a name";
        hole_names_[holes_++] = text.substr(i + 1, end - i - 1);
        for (size_t level = 0; level < depth; ++level) holed_ |= uint64_t{1} << open[level];
        keep('$');
        keep(' ');
        i = end - 1;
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
  }

  // The text that the host parses: each hole a `$` alone, without its name,
  // which is the library's alone (the host fills the holes in the order of
  // the text): one token less for the host to lex and to read.
  Text host_text() const { return Text(host_text_, host_size_); }
  // The hole at `index` in the order of the text: its name, without the `$`.
  size_t holes() const { return holes_; }
  Text hole_name(size_t index) const { return hole_names_[index]; }
  // The template as the host fills it, once parsed into `stream`.
  kst_template shape(kst_handle stream) const { return {stream, holed_, inside_, groups_}; }

 private:
  static constexpr bool is_punctuation(char c) {
    return Text("=<>!~+-*/%^&|@.,;:#$?'").find(c) != Text::npos;
  }
  constexpr void keep(char c) {
    if (host_size_ == kMaxText) throw "too long a template";
    host_text_[host_size_++] = c;
  }
  static constexpr bool is_word_char(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }

  size_t groups_ = 0;
  uint64_t holed_ = 0;
  uint8_t inside_[kMaxGroups] = {};
  size_t holes_ = 0;
  Text hole_names_[kMaxHoles] = {};
  char host_text_[kMaxText] = {};
  size_t host_size_ = 0;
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

struct Hole {
  Text name;  // without the `$`
  Tokens tokens;
};

// A template as the host parsed it for one expansion.
class ParsedTemplate {
 public:
  ParsedTemplate(const kst_host* host, const Template& text);
  // `text` as parsed into `parsed`.
  ParsedTemplate(const Template& text, const TokenStream& parsed)
      : host_(parsed.host()), template_(text), parsed_(parsed) {}

  // The template's tokens with every hole filled; a hole not given is a
  // programming error and throws InternalError.
  TokenStream fill(std::initializer_list<Hole> holes) const;
  // The same, appended to `out`.
  void fill(TokenStream& out, std::initializer_list<Hole> holes) const;
  // The tokens of a template without holes.
  TreeRun trees() const { return parsed_.trees(); }

 private:
  const kst_host* host_;
  const Template& template_;
  TokenStream parsed_;
};

// Parses several templates at once, which costs the host one parse: those
// that an expansion fills, in order.
List<ParsedTemplate> parse_templates(const kst_host* host,
                                     std::initializer_list<const Template*> templates);

}  // namespace kst

#endif
