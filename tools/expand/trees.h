// Small readings of token trees that the expander's parts share. None of them
// recurses once per level of nesting: a file may nest groups 100,000 deep.
#ifndef KESTRELON_TOOLS_EXPAND_TREES_H
#define KESTRELON_TOOLS_EXPAND_TREES_H

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "library/tokens/token.h"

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

inline bool is_group(const TokenTree& tree, Delimiter delimiter) {
  auto group = tree.as_group();
  return group && group->delimiter() == delimiter;
}

// The very same tree of one host: trees never change, so one handle is one
// content.
inline bool identical(const TokenTree& a, const TokenTree& b) {
  return a.host() == b.host() && a.handle() != 0 && a.handle() == b.handle();
}

// Walks the runs `a` and `b` side by side, depth first, with a stack of its
// own: whether they have the same shape (as many trees, the same kind at each
// place, the same delimiter for each group) and `leaves(x, y, i)` holds for
// each tree `i` that is no group, of the runs `x` and `y` of the level it is
// in. `leaves` must hold for a tree and itself: a tree identical on both sides
// is alike without being walked.
template <typename Leaves>
bool alike(TreeRun a, TreeRun b, Leaves leaves) {
  struct Level {
    TreeRun a;
    TreeRun b;
    size_t next;
  };
  if (a.size() != b.size()) return false;
  std::vector<Level> levels{{a, b, 0}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.a.size()) {
      levels.pop_back();
      continue;
    }
    size_t i = level.next++;
    TokenTree x = level.a[i];
    TokenTree y = level.b[i];
    if (x.kind() != y.kind()) return false;
    if (identical(x, y)) continue;
    if (!x.is_group()) {
      if (!leaves(level.a, level.b, i)) return false;
      continue;
    }
    Group g = *x.as_group();
    Group h = *y.as_group();
    if (g.delimiter() != h.delimiter()) return false;
    TreeRun inner_a = g.stream().trees();
    TreeRun inner_b = h.stream().trees();
    if (inner_a.size() != inner_b.size()) return false;
    levels.push_back({inner_a, inner_b, 0});  // `level` is not used after this
  }
  return true;
}

// The same tokens with the same spacing: what two canonical dumps that are
// equal say, without building either.
inline bool same_trees(TreeRun a, TreeRun b) {
  return alike(a, b, [](TreeRun x, TreeRun y, size_t i) {
    return x.data()[i].spacing == y.data()[i].spacing && x[i].to_string() == y[i].to_string();
  });
}

inline bool same_tree(const TokenTree& a, const TokenTree& b) {
  if (identical(a, b)) return true;
  return same_trees(TreeRun(a.host(), &a.raw(), 1), TreeRun(b.host(), &b.raw(), 1));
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

// A hash of what same_trees compares: equal for trees that it finds the same.
inline size_t hash_of(TreeRun run) {
  size_t hash = run.size();
  auto mix = [&hash](size_t value) {
    hash ^= value + 0x9e3779b97f4a7c15u + (hash << 6) + (hash >> 2);
  };
  walk(run, [&](const TokenTree& tree, const std::optional<TreeRun>& inner) {
    mix(tree.raw().kind);
    if (inner) {
      mix(tree.raw().delimiter);
      mix(inner->size());
    } else {
      mix(tree.raw().spacing);
      mix(std::hash<std::string_view>()(tree.to_string()));
    }
    return true;
  });
  return hash;
}

}  // namespace kst::expand

#endif
