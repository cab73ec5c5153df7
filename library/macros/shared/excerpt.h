// A token's text, and what a message shows of it.
#ifndef KESTRELON_LIBRARY_MACROS_SHARED_EXCERPT_H
#define KESTRELON_LIBRARY_MACROS_SHARED_EXCERPT_H

#include "library/tokens/token.h"

namespace kst {

// What a message shows of a token: at most kExcerptLength characters of its
// text, then `...`, so that a message stays small however large the token is.
constexpr size_t kExcerptLength = 100;
String excerpt(Text text);
// The text of trees as Rust is written (`fn(x: &u8) -> Vec<u8>`), printed
// here with a stack of our own, up to the excerpt's end: never the host's
// print of a whole group, which takes time, memory and stack that grow with
// the group (a host's printer recurses into every group).
String excerpt(TreeRun trees);
String excerpt(const TokenTree& tree);
// The host's debug text of a tree (`Punct { ch: '-', ... }`), cut as an
// excerpt is; a group's is that of a copy of its first trees only.
String debug_excerpt(const TokenTree& tree);
// The host's display text of an identifier, punct or literal; a group's is
// empty, as a group is only ever shown in an excerpt.
inline Text text_of(const TokenTree& tree) {
  return Text(tree.raw().text.ptr, tree.raw().text.len);
}

}  // namespace kst

#endif
