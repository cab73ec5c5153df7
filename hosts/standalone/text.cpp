/*
 * Turns UTF-8 text into its escaped or normalized form by way of code points. The three escaping
 * functions pass each character through append_escaped and differ in the quotes they escape and
 * the quotes they add. nfc decomposes, sorts marks and composes, in that order, since each step
 * relies on the result of the one before. Character properties come from the Unicode tables,
 * except for Hangul syllables, which are computed here.
 */
#include "hosts/standalone/text.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "hosts/standalone/unicode_tables.h"
#include "library/lexer/lexer.h"

namespace kst::standalone {
namespace {

// Decodes well-formed UTF-8 (all text here has passed the lexer's check).
std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  // decode_utf8 sets `length` to the bytes it read, and that is the step to the next character.
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    out.push_back(lex::decode_utf8(text.data() + i, length));
  }
  return out;
}

// The first byte holds the length mark and the top bits, each later byte six more bits: U+00E9
// becomes 0xC3 0xA9. `c` must be a Unicode scalar value; this is not checked.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Which quotes get a backslash: a literal needs it only for the quote that delimits it.
struct Escapes {
  bool single_quote;
  bool double_quote;
};

// One character as Rust's escape_debug writes it; grapheme extenders are
// always escaped.
void append_escaped(std::string& out, char32_t c, Escapes escapes) {
  // These cases must precede the ASCII test below, which would let quotes and backslashes through
  // unescaped.
  switch (c) {
    case 0:
      out += "\\0";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '"':
      out += escapes.double_quote ? "\\\"" : "\"";
      return;
    case '\'':
      out += escapes.single_quote ? "\\'" : "'";
      return;
    default:
      break;
  }
  if (c >= 0x20 && c < 0x7F) {
    out.push_back(static_cast<char>(c));
    return;
  }
  if (!unicode::is_grapheme_extend(c) && unicode::is_printable(c)) {
    append_utf8(out, c);
    return;
  }
  String escape;
  lex::append_unicode_escape(escape, c);
  out += escape.view();
}

// Hangul syllables compose and decompose by arithmetic.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
// kNCount is 588, the syllables that share a leading consonant, and kSCount is 11,172. kTBase lies
// one below the first trailing consonant, so that offset 0 means none.
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount,
                   kSCount = kLCount * kNCount;

// Returns 0 when the pair does not combine. U+1100 and U+1161 give U+AC00, which with U+11A8 gives
// U+AC01.
char32_t compose(char32_t first, char32_t second) {
  if (first >= kLBase && first < kLBase + kLCount && second >= kVBase &&
      second < kVBase + kVCount) {
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  }
  // Only a syllable without a trailing consonant, its offset a multiple of 28, can take one.
  if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 &&
      second > kTBase && second < kTBase + kTCount) {
    return first + (second - kTBase);
  }
  return unicode::canonical_composition(first, second);
}

}  // namespace

std::string escape_debug(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : decode(text)) append_escaped(out, c, {true, true});
  return out;
}

std::string debug_str(std::string_view text) {
  std::string out = "\"";
  for (char32_t c : decode(text)) append_escaped(out, c, {false, true});
  return out + "\"";
}

std::string debug_char(char32_t c) {
  std::string out = "'";
  append_escaped(out, c, {true, false});
  return out + "'";
}

std::string nfc(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // ASCII text is already in form C.
  if (ascii) return std::string(text);

  // Full canonical decomposition.
  std::u32string decomposed;
  for (char32_t c : decode(text)) {
    if (c >= kSBase && c < kSBase + kSCount) {
      // U+AC01 has index 1: U+1100, U+1161 and, as the remainder is 1, U+11A8.
      char32_t index = c - kSBase;
      decomposed.push_back(kLBase + index / kNCount);
      decomposed.push_back(kVBase + (index % kNCount) / kTCount);
      if (index % kTCount != 0) decomposed.push_back(kTBase + index % kTCount);
      continue;
    }
    std::u32string_view parts = unicode::canonical_decomposition(c);
    if (parts.empty()) {
      decomposed.push_back(c);
    } else {
      decomposed.append(parts.begin(), parts.end());
    }
  }
  // Canonical order: each run of combining marks sorted, stably, by class,
  // in O(n log n): an identifier may hold any number of marks.
  std::vector<uint8_t> classes(decomposed.size());
  for (size_t i = 0; i < decomposed.size(); ++i) {
    classes[i] = unicode::combining_class(decomposed[i]);
  }
  std::vector<std::pair<uint8_t, char32_t>> run;
  for (size_t begin = 0; begin < decomposed.size();) {
    size_t end = begin;
    while (end < decomposed.size() && classes[end] != 0) ++end;
    // A run already in order, or empty, is left without copying.
    if (!std::is_sorted(classes.begin() + begin, classes.begin() + end)) {
      run.clear();
      for (size_t k = begin; k < end; ++k) run.emplace_back(classes[k], decomposed[k]);
      // Compares classes only: comparing whole pairs would reorder marks of equal class by code
      // point and change the text's meaning.
      std::stable_sort(run.begin(), run.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      // The classes move with their characters, because composition reads them again.
      for (size_t k = begin; k < end; ++k) std::tie(classes[k], decomposed[k]) = run[k - begin];
    }
    // An empty run means `begin` is at a starter, which is stepped over; marks never cross it.
    begin = end == begin ? end + 1 : end;
  }
  // Canonical composition: a mark joins the last starter unless a mark of
  // the same or a higher class, or another starter, stands between them.
  std::u32string composed;
  size_t starter = std::u32string::npos;
  int last_class = -1;  // of the last character after the starter; -1: none yet
  for (size_t i = 0; i < decomposed.size(); ++i) {
    char32_t c = decomposed[i];
    int klass = classes[i];
    if (starter != std::u32string::npos) {
      // With -1 nothing stands between, so even a following starter may join, as Hangul vowels do.
      // After a kept mark of class 220, another 220 is blocked but a 230 is not.
      bool blocked = last_class != -1 && (last_class == 0 || last_class >= klass);
      if (!blocked) {
        if (char32_t composite = compose(composed[starter], c)) {
          // The joined mark leaves nothing behind, so last_class stays as it was.
          composed[starter] = composite;
          continue;
        }
      }
    }
    if (klass == 0) {
      // The index that `c` gets from the push_back below.
      starter = composed.size();
      last_class = -1;
    } else {
      last_class = klass;
    }
    composed.push_back(c);
  }
  std::string out;
  out.reserve(text.size());
  for (char32_t c : composed) append_utf8(out, c);
  return out;
}

}  // namespace kst::standalone
