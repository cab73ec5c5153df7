// Token trees as rustc's parser keeps them, the form that the standalone host
// builds from the lexer and that its printer prints.
//
// This is one level below proc_macro's view: an operator stays one token
// (`::`), a lifetime is one token, a doc comment is one token, and every token
// carries the spacing that rustc gives it from the source text. The host hands
// the library proc_macro's view (one punct per character, `'` and a name,
// `#[doc = "..."]`), derived from these.
#ifndef KESTRELON_HOSTS_STANDALONE_FOREST_H
#define KESTRELON_HOSTS_STANDALONE_FOREST_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "library/lexer/lexer.h"

namespace kst::standalone {

// What follows a token in its text, as rustc records it.
enum class SourceSpacing : uint8_t {
  Alone,        // white space, a comment or the end of the text
  Joint,        // a punctuation token, right after it
  JointHidden,  // another token, right after it
};

// A byte range of one text that the host parsed.
struct SourceSpan {
  // Index of the text in the host's list of texts; kUseSite for a token that
  // no text gave, which stands at the macro's use site.
  static constexpr uint32_t kUseSite = UINT32_MAX;
  uint32_t source = kUseSite;
  uint32_t begin = 0;
  uint32_t end = 0;
};

struct Node {
  enum class Kind : uint8_t { Ident, Lifetime, Literal, Punct, DocComment, Group };

  Kind kind = Kind::Punct;
  SourceSpacing spacing =
      SourceSpacing::Alone;  // after the token; a group: after its closing delimiter
  SourceSpacing open_spacing = SourceSpacing::Alone;  // a group: after its opening delimiter
  uint8_t delimiter = 0;                              // a group: its kst_delimiter
  bool raw = false;                                   // an identifier or lifetime written with `r#`
  bool inner = false;                                 // a doc comment: `//!` or `/*!`
  bool block = false;                                 // a doc comment: `/** */` or `/*! */`
  lex::LiteralKind literal = lex::LiteralKind::Integer;
  uint8_t hashes = 0;  // a raw string literal's `#`s
  // The token's text as printed: an identifier with its `r#`, an operator
  // (`::`), a lifetime with its `'`, a literal with its suffix, a whole doc
  // comment. Empty for a group.
  std::string_view text;
  uint32_t suffix = 0;  // a literal: where its suffix begins in `text` (its size when none)
  uint32_t list = 0;    // a group: index of its contents in Forest::lists
  SourceSpan span;      // a group: from its opening to its closing delimiter
};

// How many trees of proc_macro's view the host makes of a token of the lexer
// (whose punctuation is one character to a token): a lifetime is `'` and its
// name, a doc comment `#`, `!` when inner, and `[doc = ...]`.
inline size_t tree_count(const lex::Token& token) {
  if (token.kind == lex::TokenKind::Lifetime) return 2;
  if (token.kind == lex::TokenKind::DocComment) return token.inner ? 3 : 2;
  return 1;
}

// Every token list of a host, the contents of each group among them.
struct Forest {
  struct List {
    uint32_t offset;  // in `nodes`
    uint32_t count;
  };
  std::vector<Node> nodes;
  std::vector<List> lists;

  const Node* begin(uint32_t list) const { return nodes.data() + lists[list].offset; }
  uint32_t size(uint32_t list) const { return lists[list].count; }
};

}  // namespace kst::standalone

#endif
