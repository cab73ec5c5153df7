// A lexer of Rust tokens as rustc makes them (edition 2021).
//
// The standalone host builds its token trees from it, and the tools read
// source files with it. The library, which the proc macro links, does without
// it: the only texts it hands a host to parse are its own code and paths whose
// every name it has checked (identifier.h).
#ifndef KESTRELON_LIBRARY_LEXER_LEXER_H
#define KESTRELON_LIBRARY_LEXER_LEXER_H

#include <cstddef>
#include <cstdint>

#include "library/support/identifier.h"
#include "library/support/small.h"

namespace kst::lex {

enum class TokenKind : uint8_t {
  Ident,       // a plain identifier or keyword, `_` included
  RawIdent,    // `r#name`; the token's text includes the prefix
  Lifetime,    // `'name` or `'r#name`; a host splits it into a joint `'` and an identifier
  Punct,       // one punctuation character
  Literal,     // any literal, prefix and suffix included
  Open,        // `(`, `[` or `{`
  Close,       // `)`, `]` or `}`
  DocComment,  // `///`, `//!`, `/** */` or `/*! */`
};

// The kinds of literal, named as rustc's proc_macro names them.
enum class LiteralKind : uint8_t {
  Integer,     // `1`, `0x1f`, `1u8`
  Float,       // `1.5`, `1e3`, `1.`, `2f32` is an Integer with a suffix
  Char,        // `'a'`
  Byte,        // `b'a'`
  Str,         // `"a"`
  StrRaw,      // `r#"a"#`
  ByteStr,     // `b"a"`
  ByteStrRaw,  // `br"a"`
  CStr,        // `c"a"`
  CStrRaw,     // `cr"a"`
};

struct Token {
  TokenKind kind = TokenKind::Punct;
  bool joint = false;  // Punct: the next token is punctuation, with nothing in between
  bool inner = false;  // DocComment: an inner comment (`//!` or `/*!`)
  bool block = false;  // DocComment: a block comment (`/** */` or `/*! */`)
  LiteralKind literal = LiteralKind::Integer;  // Literal: its kind
  uint8_t hashes = 0;                          // Literal: the number of `#` of a raw string
  uint32_t begin = 0;                          // byte offsets of the token in the text
  uint32_t end = 0;
  uint32_t suffix = 0;  // Literal: where its suffix begins (`end` when it has none)
  uint32_t match = 0;   // Open: index of the matching Close in the token list
};

struct Error {
  String message;       // what is wrong, e.g. "unterminated double quote string"
  uint32_t offset = 0;  // byte offset in the text where the fault was found
};

// Splits `text` into tokens and matches its delimiters. Comments other than doc
// comments and white space produce no tokens; like rustc, a leading byte order
// mark and a first line that starts with `#!` but not with an inner attribute
// (a shebang) are skipped, and a carriage return before a line feed counts for
// nothing. Returns true on success; returns false and fills `error` for
// anything rustc's lexer rejects or reports (an unbalanced or mismatched
// delimiter, an unterminated literal or comment, a character that starts no
// token, a bad escape, an unknown prefix, text that is not UTF-8, ...).
// Offsets always refer to `text` as given.
bool tokenize(Text text, List<Token>& tokens, Error& error);

// `text` as rustc reads source text: without a leading byte order mark and
// with every carriage return that precedes a line feed removed. Literals and
// doc comments of the normalized text read as rustc's do.
String normalized(Text text);

// tokenize for a text that normalized() gave, with offsets in that text: the
// same tokens as tokenize gives for the original.
bool tokenize_normalized(Text text, List<Token>& tokens, Error& error);

// True when a quick scan finds `text` certainly valid tokens (tokenize would
// succeed); false says nothing. The scan knows plain ASCII text only:
// identifiers, decimal integers without suffix, strings and characters with
// one-character escapes, lifetimes, punctuation and balanced delimiters,
// which is what generated code is made of. Anything else (comments, prefixes,
// suffixes, carriage returns, text past ASCII, ...) is left to tokenize.
bool plainly_valid(Text text);

// The text of a doc comment token as rustc carries it in its `doc` attribute:
// without the comment markers, unescaped (`/// a` gives " a").
Text doc_comment_body(Text token_text);

// Appends `c` as Rust's `\u{...}` escape, in lowercase hex without leading zeros.
void append_unicode_escape(String& out, char32_t c);

// "line:column" (both from 1, the column counted in characters) of a byte offset.
String line_column(Text text, uint32_t offset);

}  // namespace kst::lex

#endif
