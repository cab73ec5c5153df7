// The standalone host's Unicode properties, looked up in the generated tables.
#include "hosts/standalone/unicode_tables.h"

#include "hosts/standalone/unicode_tables_data.h"

namespace kst::unicode {

bool is_grapheme_extend(char32_t c) { return in_ranges(kGraphemeExtend, c); }
// The table lists the characters to escape, hence the negation.
bool is_printable(char32_t c) { return !in_ranges(kNotPrintable, c); }

uint8_t combining_class(char32_t c) {
  const CombiningClass* entry = find_entry(kCombiningClasses, c);
  // A character without an entry is a starter.
  return entry ? entry->value : 0;
}

std::u32string_view canonical_decomposition(char32_t c) {
  const Decomposition* entry = find_entry(kDecompositions, c);
  if (!entry) return {};
  // The view points into the table itself; nothing is copied.
  return {kDecompositionParts + entry->offset, entry->length};
}

char32_t canonical_composition(char32_t first, char32_t second) {
  const Composition* begin = kCompositions;
  const Composition* end = kCompositions + sizeof(kCompositions) / sizeof(kCompositions[0]);
  // Finds the first entry not below the pair, so kCompositions must be sorted by `first`, then by
  // `second`.
  while (begin < end) {
    const Composition* middle = begin + (end - begin) / 2;
    if (middle->first < first || (middle->first == first && middle->second < second)) {
      begin = middle + 1;
    } else {
      end = middle;
    }
  }
  // A pair above every entry leaves `begin` at the table's end, so this test must come before
  // `begin` is read.
  if (begin != kCompositions + sizeof(kCompositions) / sizeof(kCompositions[0]) &&
      begin->first == first && begin->second == second) {
    return begin->composite;
  }
  return 0;
}

}  // namespace kst::unicode
