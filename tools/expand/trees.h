// Small readings of token trees that the expander's parts share. None of them
// recurses once per level of nesting: a file may nest groups 100,000 deep.
#ifndef KESTRELON_TOOLS_EXPAND_TREES_H
#define KESTRELON_TOOLS_EXPAND_TREES_H

#include <optional>
#include <utility>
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

// The trees [begin, end) of `trees` as one run; `trees` must not be empty.
inline TreeList list_of(const Trees& trees, size_t begin, size_t end) {
  TreeList list(trees.front().host());
  for (size_t i = begin; i < end; ++i) list.push_back(trees[i]);
  return list;
}

inline bool is_punct(const TokenTree& tree, char32_t c) {
  auto punct = tree.as_punct();
  return punct && punct->as_char() == c;
}

inline bool is_group(const TokenTree& tree, Delimiter delimiter) {
  auto group = tree.as_group();
  return group && group->delimiter() == delimiter;
}

// Visits the trees of `run` depth first, a group before its trees, with a
// stack of its own, while `visit(tree, inner)` gives true; `inner` holds a
// group's trees. Gives whether every tree was visited.
template <typename Visit>
bool walk(TreeRun run, Visit visit) {
  std::vector<std::pair<TreeRun, size_t>> levels{{run, 0}};
  while (!levels.empty()) {
    auto& [trees, next] = levels.back();
    if (next == trees.size()) {
      levels.pop_back();
      continue;
    }
    TokenTree tree = trees[next++];
    std::optional<TreeRun> inner;
    if (auto group = tree.as_group()) inner = group->stream().trees();
    if (!visit(tree, inner)) return false;
    if (inner) levels.push_back({*inner, 0});  // `trees` and `next` are not used after this
  }
  return true;
}

}  // namespace kst::expand

#endif
