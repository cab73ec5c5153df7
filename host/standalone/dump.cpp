/*
 * Writes a token stream as text, one line per tree, by walking it depth first with an explicit
 * stack of cursors instead of recursion. A group writes its own line and pushes a cursor over its
 * contents. An exhausted cursor is popped, which resumes the enclosing group just after it.
 */
#include "dump.h"

#include <vector>

#include "../token.h"

namespace kst::standalone {

std::string canonical_dump(const kst_host* host, kst_handle stream) {
  std::string out;
  // One cursor per open group, innermost last.
  std::vector<Cursor> levels{TokenStream(host, stream).cursor()};
  while (!levels.empty()) {
    std::optional<TokenTree> tree = levels.back().next();
    if (!tree) {
      levels.pop_back();
      continue;
    }
    // The top level has one cursor and so no indent; inside two nested groups the size is 3, which
    // gives 4 spaces.
    out.append(2 * (levels.size() - 1), ' ');
    switch (tree->kind()) {
      case TreeKind::Ident:
        out.append("ident ").append(tree->to_string());
        break;
      case TreeKind::Punct: {
        Punct punct = *tree->as_punct();
        char32_t c = punct.as_char();
        out.append("punct ");
        // A larger code point would lose bits in the cast to one char.
        if (c < 0x80) {
          out.push_back(static_cast<char>(c));
        } else {
          out.append(tree->to_string());
        }
        out.append(punct.spacing() == Spacing::Joint ? " joint" : " alone");
        break;
      }
      case TreeKind::Literal:
        out.append("literal ").append(tree->to_string());
        break;
      case TreeKind::Group: {
        Group group = *tree->as_group();
        switch (group.delimiter()) {
          case Delimiter::Parenthesis:
            out.append("group ()");
            break;
          case Delimiter::Bracket:
            out.append("group []");
            break;
          case Delimiter::Brace:
            out.append("group {}");
            break;
          case Delimiter::None:
            out.append("group none");
            break;
        }
        out.push_back('\n');
        levels.push_back(group.stream().cursor());
        // The group's line is already ended, so this skips the newline below.
        continue;
      }
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace kst::standalone
