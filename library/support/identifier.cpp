// Identifiers and reserved words, checked without the lexer, which the proc
// macro does not link.
#include "library/support/identifier.h"

#include "library/support/unicode_xid.h"

namespace kst::lex {

bool is_id_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return unicode::is_xid_start(c);
}

bool is_id_continue(char32_t c) {
  if (c < 0x80) return is_id_start(c) || (c >= '0' && c <= '9');
  return unicode::is_xid_continue(c);
}

bool is_identifier(Text text) {
  // Byte by byte while the text is ASCII, as most names are; a character
  // past ASCII is decoded once the rest of the text is known to be
  // well-formed UTF-8. As the lexer reads it: an identifier character first,
  // then identifier characters or digits, and nothing else (`r#`, spaces).
  bool well_formed = false;
  size_t length = 1;
  for (size_t at = 0; at < text.size(); at += length) {
    char32_t c = static_cast<unsigned char>(text[at]);
    length = 1;
    if (c >= 0x80) {
      if (!well_formed && invalid_utf8_at(text.substr(at)) != Text::npos) return false;
      well_formed = true;
      c = decode_utf8(text.data() + at, length);
    }
    if (at == 0 ? !is_id_start(c) : !is_id_continue(c)) return false;
  }
  return !text.empty();
}

bool is_reserved(Text word) {
  static constexpr Text kReserved[] = {
      "_",        "as",    "break",  "const",    "continue", "crate",  "else", "enum",  "extern",
      "false",    "fn",    "for",    "if",       "impl",     "in",     "let",  "loop",  "match",
      "mod",      "move",  "mut",    "pub",      "ref",      "return", "self", "Self",  "static",
      "struct",   "super", "trait",  "true",     "type",     "unsafe", "use",  "where", "while",
      "async",    "await", "dyn",    "abstract", "become",   "box",    "do",   "final", "macro",
      "override", "priv",  "typeof", "unsized",  "virtual",  "yield",  "try",
  };
  for (Text reserved : kReserved) {
    if (word == reserved) return true;
  }
  return false;
}

size_t invalid_utf8_at(Text text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    if (i + length > size) return i;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return i;
    for (size_t k = 2; k < length; ++k) {
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return i;
    }
    i += length;
  }
  return Text::npos;
}

char32_t decode_utf8(const char* p, size_t& length) {
  auto lead = static_cast<unsigned char>(*p);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  auto next = [&](size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(p[k]) & 0x3F);
  };
  if (lead < 0xE0) {
    length = 2;
    return (static_cast<char32_t>(lead & 0x1F) << 6) | next(1);
  }
  if (lead < 0xF0) {
    length = 3;
    return (static_cast<char32_t>(lead & 0x0F) << 12) | (next(1) << 6) | next(2);
  }
  length = 4;
  return (static_cast<char32_t>(lead & 0x07) << 18) | (next(1) << 12) | (next(2) << 6) | next(3);
}

}  // namespace kst::lex
