// The Unicode properties that the standalone host's printing needs, generated
// from the Unicode Character Database by tools/unicode/generate_tables.py.
#ifndef KESTRELON_HOSTS_STANDALONE_UNICODE_TABLES_H
#define KESTRELON_HOSTS_STANDALONE_UNICODE_TABLES_H

#include <cstdint>
#include <string_view>

namespace kst::unicode {

// Grapheme_Extend: combining marks and the like, which Rust's escape_debug
// always escapes.
bool is_grapheme_extend(char32_t c);
// Whether Rust's escape_debug prints `c` as written: every character but the
// separators other than the space, the controls, the format characters, the
// surrogates, the private use and the unassigned ones.
bool is_printable(char32_t c);

// The canonical combining class of `c` (0 for a starter).
uint8_t combining_class(char32_t c);
// The full canonical decomposition of `c`, empty when `c` has none. Hangul
// syllables are decomposed by rule, not by this table.
std::u32string_view canonical_decomposition(char32_t c);
// The primary composite of `first` followed by `second`, 0 when there is none.
char32_t canonical_composition(char32_t first, char32_t second);

}  // namespace kst::unicode

#endif
