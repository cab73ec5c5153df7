// Lookups in the generated Unicode tables: sorted arrays searched by halving.
#ifndef KESTRELON_LIBRARY_SUPPORT_UNICODE_RANGES_H
#define KESTRELON_LIBRARY_SUPPORT_UNICODE_RANGES_H

#include <cstddef>

namespace kst::unicode {

// The code points first..last, both included.
struct CodeRange {
  char32_t first;
  char32_t last;
};

// Whether `c` lies in one of `ranges`, which are sorted and do not overlap.
template <size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
  size_t begin = 0;
  size_t end = N;
  while (begin < end) {
    size_t middle = begin + (end - begin) / 2;
    if (ranges[middle].last < c) {
      begin = middle + 1;
    } else if (ranges[middle].first > c) {
      end = middle;
    } else {
      return true;
    }
  }
  return false;
}

// The entry whose `code` is `c` in `entries`, sorted by code; nullptr when none is.
template <typename Entry, size_t N>
const Entry* find_entry(const Entry (&entries)[N], char32_t c) {
  size_t begin = 0;
  size_t end = N;
  while (begin < end) {
    size_t middle = begin + (end - begin) / 2;
    if (entries[middle].code < c) {
      begin = middle + 1;
    } else {
      end = middle;
    }
  }
  return begin < N && entries[begin].code == c ? &entries[begin] : nullptr;
}

}  // namespace kst::unicode

#endif
