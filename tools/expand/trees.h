// Small readings of token trees that the expander's parts share.
#ifndef KESTRELON_TOOLS_EXPAND_TREES_H
#define KESTRELON_TOOLS_EXPAND_TREES_H

#include <vector>

#include "host/token.h"

namespace kst::expand {

using Trees = std::vector<TokenTree>;

// The top-level trees of a stream, in order.
inline Trees trees_of(const TokenStream& stream) {
  TreeRun run = stream.trees();
  Trees trees;
  trees.reserve(run.size());
  for (size_t i = 0; i < run.size(); ++i) trees.push_back(run[i]);
  return trees;
}

inline bool is_punct(const TokenTree& tree, char32_t c) {
  auto punct = tree.as_punct();
  return punct && punct->as_char() == c;
}

inline bool is_group(const TokenTree& tree, Delimiter delimiter) {
  auto group = tree.as_group();
  return group && group->delimiter() == delimiter;
}

}  // namespace kst::expand

#endif
