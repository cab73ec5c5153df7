// Rust's identifiers and reserved words, and the UTF-8 they are written in:
// what the library checks of a name before a host makes an identifier of it
// (the proc macro links this, not the lexer), and what the lexer reads words
// with.
#ifndef KESTRELON_LIBRARY_SUPPORT_IDENTIFIER_H
#define KESTRELON_LIBRARY_SUPPORT_IDENTIFIER_H

#include <cstddef>

#include "library/support/small.h"

namespace kst::lex {

// Whether `c` may begin an identifier (XID_Start or `_`), and follow its
// first character (XID_Continue).
bool is_id_start(char32_t c);
bool is_id_continue(char32_t c);

// Whether `text` is exactly one plain (non-raw) identifier, with nothing around
// it: the texts that a host accepts for a new identifier.
bool is_identifier(Text text);

// Whether `word` is one that rustc 2021 reserves: a keyword in use, a keyword
// kept for later, or `_`.
bool is_reserved(Text word);

// The offset of the first byte of `text` that does not begin a well-formed
// UTF-8 character (overlong forms, surrogates and values past U+10FFFF are
// not), or npos when the whole text is well formed.
size_t invalid_utf8_at(Text text);

// The character at `p` of well-formed UTF-8; stores its length in bytes.
char32_t decode_utf8(const char* p, size_t& length);

}  // namespace kst::lex

#endif
