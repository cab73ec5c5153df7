// Generated code, written as templates: source text of the library's own in
// which `$name` marks a hole.
//
// A template is parsed by the host once per expansion and then filled, as
// often as needed, with the tokens given for its holes: the user's own
// tokens, as they came, so that they keep their spans, their edition and the
// invisible groups around them. A group of the template that holds a hole is
// made anew around its filled contents; everything else goes into the output
// as parsed. Which groups hold holes is worked out from the text when the
// library is compiled, so filling looks into no other group.
#ifndef KESTRELON_SRC_TEMPLATE_H
#define KESTRELON_SRC_TEMPLATE_H

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "../host/token.h"

namespace kst {

class Template {
 public:
  static constexpr size_t kMaxGroups = 32;

  // `text` must form valid tokens; its holes are `$` and an identifier, and
  // it has no other `$` and no character literal. Punctuation right before a
  // hole would be joint to the `$`, so a space must part them: `a:: $b`.
  constexpr explicit Template(std::string_view text) : text_(text) {
    // The groups, numbered in the order they open, innermost last.
    size_t open[kMaxGroups] = {};
    size_t depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '"') {
        for (++i; i < text.size() && text[i] != '"'; ++i) {
          if (text[i] == '\\') ++i;
        }
      } else if (c == '(' || c == '[' || c == '{') {
        if (groups_ == kMaxGroups || depth == kMaxGroups) throw "too many groups in a template";
        open[depth++] = groups_++;
      } else if (c == ')' || c == ']' || c == '}') {
        if (depth == 0) throw "unbalanced template";
        --depth;
        inside_[open[depth]] = static_cast<uint8_t>(groups_ - open[depth] - 1);
      } else if (c == '$') {
        if (i > 0 && is_punctuation(text[i - 1])) throw "punctuation right before a hole";
        for (size_t level = 0; level < depth; ++level) holed_ |= uint64_t{1} << open[level];
      }
    }
    if (depth != 0) throw "unbalanced template";
  }

  std::string_view text() const { return text_; }
  size_t groups() const { return groups_; }
  // Whether group `index` holds a hole.
  bool holed(size_t index) const { return (holed_ >> index) & 1; }
  // How many groups group `index` holds, however deep.
  size_t inside(size_t index) const { return inside_[index]; }

 private:
  static constexpr bool is_punctuation(char c) {
    return std::string_view("=<>!~+-*/%^&|@.,;:#$?'").find(c) != std::string_view::npos;
  }

  std::string_view text_;
  size_t groups_ = 0;
  uint64_t holed_ = 0;
  uint8_t inside_[kMaxGroups] = {};
};

// What fills a hole: one tree, a run of trees or a stream; nothing by default.
class Tokens {
 public:
  Tokens() = default;
  Tokens(const TokenTree& tree) : tree_(tree.raw()), host_(tree.host()), count_(1) {}
  Tokens(const TreeRun& trees) : run_(trees.data()), host_(trees.host()), count_(trees.size()) {}
  Tokens(const TreeList& trees) : Tokens(TreeRun(trees)) {}
  Tokens(const TokenStream& stream) : host_(stream.host()), stream_(stream.handle()) {}

  void push_to(TokenStream& out) const;

 private:
  kst_tree tree_{};
  const kst_tree* run_ = nullptr;
  const kst_host* host_ = nullptr;
  size_t count_ = 0;
  kst_handle stream_ = 0;
};

struct Hole {
  std::string_view name;  // without the `$`
  Tokens tokens;
};

// A template as the host parsed it for one expansion.
class ParsedTemplate {
 public:
  ParsedTemplate(const kst_host* host, const Template& text);

  // The template's tokens with every hole filled; a hole not given is a
  // programming error and throws std::logic_error.
  TokenStream fill(std::initializer_list<Hole> holes);
  // The same, appended to `out`.
  void fill(TokenStream& out, std::initializer_list<Hole> holes);

 private:
  void fill_trees(TreeRun trees, std::initializer_list<Hole> holes, size_t& group,
                  TokenStream& out);

  const kst_host* host_;
  const Template& template_;
  TreeRun trees_;
  std::vector<TreeRun> group_trees_;  // of each group that holds a hole, once read
};

}  // namespace kst

#endif
