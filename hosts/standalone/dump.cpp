/*
 * Renders a token stream as indented lines, depth first, with a stack of levels that each hold a
 * run of trees and a position in it. Opening a group pushes a level, and finishing one pops back
 * to its parent. Because the position indexes a run, the code can look at the following tree to
 * decide how a joint punct is shown.
 */
#include "hosts/standalone/dump.h"

#include <optional>
#include <vector>

#include "library/tokens/delimiters.h"
#include "library/tokens/token.h"

namespace kst::standalone {

std::string canonical_dump(const kst_host* host, kst_handle stream, bool idle_joints_alone) {
  std::string out;
  // The trees of each open group and the next one, innermost last.
  struct Level {
    TreeRun trees;
    size_t next;
  };
  std::vector<Level> levels{{TokenStream(host, stream).trees(), 0}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.trees.size()) {
      levels.pop_back();
      continue;
    }
    // The position moves on before a group is pushed, so the parent resumes after the group and
    // the lookahead below sees the following tree.
    std::optional<TokenTree> tree = level.trees[level.next++];
    out.append(2 * (levels.size() - 1), ' ');
    switch (tree->kind()) {
      case TreeKind::Ident:
        out.append("ident ").append(tree->to_string());
        break;
      case TreeKind::Punct: {
        Punct punct = *tree->as_punct();
        char32_t c = punct.as_char();
        out.append("punct ");
        if (c < 0x80) {
          out.push_back(static_cast<char>(c));
        } else {
          out.append(tree->to_string());
        }
        bool joint = punct.spacing() == Spacing::Joint;
        // With the flag set, a joint `+` before an identifier, or last in its group, prints as
        // alone.
        if (joint && idle_joints_alone && c != '\'') {
          joint = level.next < level.trees.size() && level.trees[level.next].is_punct();
        }
        out.append(joint ? " joint" : " alone");
        break;
      }
      case TreeKind::Literal:
        out.append("literal ").append(tree->to_string());
        break;
      case TreeKind::Group: {
        Group group = *tree->as_group();
        uint32_t delimiter = static_cast<uint32_t>(group.delimiter());
        if (delimiter == KST_NONE) {
          out.append("group none");
        } else {
          out.append("group ").push_back(opening_char(delimiter));
          out.push_back(closing_char(delimiter));
        }
        out.push_back('\n');
        // This may move the levels, so `level` must not be used afterwards.
        levels.push_back({group.trees(), 0});
        continue;
      }
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace kst::standalone
