// The delimiters of token trees: the kst_delimiter of each, its characters and
// its name, in one place for the lexer, the hosts and the printers.
#ifndef KESTRELON_LIBRARY_TOKENS_DELIMITERS_H
#define KESTRELON_LIBRARY_TOKENS_DELIMITERS_H

#include <cstdint>

#include "library/boundary/host_abi.h"

namespace kst {

// The kst_delimiter that `open` opens: `(`, `[` or `{`; 0 for another character.
constexpr uint32_t delimiter_opened_by(char open) {
  return open == '(' ? KST_PARENTHESIS : open == '[' ? KST_BRACKET : open == '{' ? KST_BRACE : 0;
}

// The characters of a kst_delimiter; none (0) for KST_NONE.
constexpr char opening_char(uint32_t delimiter) {
  return delimiter == KST_PARENTHESIS ? '('
         : delimiter == KST_BRACKET   ? '['
         : delimiter == KST_BRACE     ? '{'
                                      : 0;
}
constexpr char closing_char(uint32_t delimiter) {
  return delimiter == KST_PARENTHESIS ? ')'
         : delimiter == KST_BRACKET   ? ']'
         : delimiter == KST_BRACE     ? '}'
                                      : 0;
}

// The character that closes what `open` opens.
constexpr char closing_of(char open) { return closing_char(delimiter_opened_by(open)); }

// The name that proc_macro's Debug gives a kst_delimiter.
constexpr const char* delimiter_name(uint32_t delimiter) {
  return delimiter == KST_PARENTHESIS ? "Parenthesis"
         : delimiter == KST_BRACKET   ? "Bracket"
         : delimiter == KST_BRACE     ? "Brace"
                                      : "None";
}

}  // namespace kst

#endif
