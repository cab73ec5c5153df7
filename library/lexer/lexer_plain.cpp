// The quick scan of plain text, which vouches for most generated code
// without the whole lexer.
#include <cstdint>

#include "library/lexer/lexer.h"
#include "library/tokens/delimiters.h"

namespace kst::lex {
namespace {

// What a byte means to the scan. Most bytes of plain text (letters, `_`, white
// space, most punctuation) are fine wherever they stand; the others need a
// look at their neighbours, and the rest send the text to the lexer.
enum PlainByte : unsigned char {
  kOtherByte,       // not plain text: the lexer decides
  kPlainByte,       // a letter, `_`, white space but CR, punctuation but `#`, `/`
  kDigitByte,       // `0` to `9`
  kHashByte,        // `#`, which may end a prefix (`r#`, `foo#`)
  kSlashByte,       // `/`, which may begin a comment
  kOpenByte,        // `(`, `[`, `{`
  kCloseByte,       // `)`, `]`, `}`
  kQuoteByte,       // `"`
  kApostropheByte,  // `'`
};

struct PlainBytes {
  unsigned char of[256];
  bool continues[256];  // continues an identifier: a letter, a digit or `_`
  constexpr PlainBytes() : of(), continues() {
    set(" \t\n\v\f;,.@~?:$=!<>-&|+*^%", kPlainByte);
    for (int c = 0; c < 128; ++c) {
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
      bool digit = c >= '0' && c <= '9';
      if (letter) of[c] = kPlainByte;
      if (digit) of[c] = kDigitByte;
      continues[c] = letter || digit;
    }
    set("#", kHashByte);
    set("/", kSlashByte);
    set("([{", kOpenByte);
    set(")]}", kCloseByte);
    set("\"", kQuoteByte);
    set("'", kApostropheByte);
  }
  constexpr void set(const char* bytes, PlainByte kind) {
    for (; *bytes != 0; ++bytes) of[static_cast<unsigned char>(*bytes)] = kind;
  }
};
constexpr PlainBytes kPlain;

// Whether a literal that ends before `p` has no suffix (nor a character past
// ASCII right after it).
bool unsuffixed(const unsigned char* p, const unsigned char* end) {
  return p == end || (!kPlain.continues[*p] && *p < 0x80);
}

}  // namespace

bool plainly_valid(Text text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = begin + text.size();
  const unsigned char* of = kPlain.of;
  const bool* continues = kPlain.continues;
  if (text.size() > UINT32_MAX / 2) return false;
  if (text.size() >= 2 && begin[0] == '#' && begin[1] == '!') return false;  // perhaps a shebang
  unsigned char open[64];  // the unclosed delimiters; deeper nesting takes the lexer
  size_t depth = 0;
  const unsigned char* p = begin;
  while (p < end) {
    unsigned char c = *p;
    switch (of[c]) {
      case kPlainByte:
        // Most of a text: a run of plain bytes.
        for (++p; p < end && of[*p] == kPlainByte;) ++p;
        break;
      case kDigitByte:
        if (p != begin && continues[p[-1]]) {  // within an identifier
          ++p;
          break;
        }
        // A decimal integer; a base, a suffix, a fraction or an exponent
        // takes the lexer.
        while (p < end && (of[*p] == kDigitByte || *p == '_')) ++p;
        if (p < end && (*p == '.' || !unsuffixed(p, end))) return false;
        break;
      case kHashByte:
        if (p != begin && continues[p[-1]]) return false;  // `r#`, `foo#`
        ++p;
        break;
      case kSlashByte:
        if (end - p >= 2 && (p[1] == '/' || p[1] == '*')) return false;  // a comment
        ++p;
        break;
      case kQuoteByte:
        if (p != begin && continues[p[-1]]) return false;  // `b"`, `r"`, `c"`, `foo"`
        for (++p;; ++p) {
          if (p == end || *p == '\r' || *p >= 0x80) return false;
          if (*p == '"') break;
          if (*p == '\\') {
            // Only the escapes of one character after the backslash.
            if (end - p < 2) return false;
            unsigned char e = p[1];
            if (e != 'n' && e != 't' && e != 'r' && e != '0' && e != '\\' && e != '"' &&
                e != '\'') {
              return false;
            }
            ++p;
          }
        }
        ++p;
        if (!unsuffixed(p, end)) return false;
        break;
      case kApostropheByte:
        if (p != begin && continues[p[-1]]) return false;  // `b'`, `foo'`
        if (end - p >= 3 && p[2] == '\'' && p[1] >= 0x20 && p[1] < 0x7F && p[1] != '\\' &&
            p[1] != '\'') {
          // A character literal of one printable character.
          p += 3;
          if (!unsuffixed(p, end)) return false;
          break;
        }
        // A lifetime: `'` and an identifier that does not start with a digit.
        ++p;
        if (p == end || !continues[*p] || of[*p] == kDigitByte) return false;
        while (p < end && continues[*p]) ++p;
        if (p < end && (*p == '\'' || *p == '#' || *p >= 0x80)) return false;
        break;
      case kOpenByte:
        if (depth == sizeof open) return false;
        open[depth++] = c;
        ++p;
        break;
      case kCloseByte:
        if (depth == 0) return false;
        --depth;
        if (c != closing_of(open[depth])) return false;
        ++p;
        break;
      default:
        return false;
    }
  }
  return depth == 0;
}

}  // namespace kst::lex
