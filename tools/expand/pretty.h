// Readable text of generated token trees, laid out as a Rust programmer
// writes code: a block's statements and items one a line, indented by four
// spaces a level (blocks nested deeper than 32 levels on one line, as their
// indentation would grow with the square of the depth); no space inside `(...)` and `[...]`, before
// `,` `;` `.` `?` and `:`, around `::` and `.`, between a name and its `(...)` or `<...>`, after a
// unary `&` `*` `-` `!`; one space elsewhere. Lines are never wrapped.
//
// The text is checked: it must lex back into the same trees, with the same
// spacing wherever spacing can change a token (`- >` against `->`). When it
// does not, pretty() gives nothing and the caller prints the trees another way.
#ifndef KESTRELON_TOOLS_EXPAND_PRETTY_H
#define KESTRELON_TOOLS_EXPAND_PRETTY_H

#include <optional>
#include <string>
#include <vector>

#include "library/tokens/token.h"

namespace kst::expand {

// The trees [begin, end) of `trees`, printed from indent level 0.
std::optional<std::string> pretty(const std::vector<TokenTree>& trees, size_t begin, size_t end);

}  // namespace kst::expand

#endif
