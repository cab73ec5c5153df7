// What the lexer's two units share: lexer.cpp splits text into raw
// tokens and lexer_tokens.cpp checks them into the tokens of lexer.h.
// Only those units include this header.
#ifndef KESTRELON_LIBRARY_LEXER_LEXER_INTERNAL_H
#define KESTRELON_LIBRARY_LEXER_LEXER_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "library/lexer/lexer.h"

// clang's -Og is -O1, whose inlining makes the lexer the slowest unit to
// compile by far; the lexer hardly runs in an expansion (generated text is
// vouched for by lexer_plain.cpp), so under clang each lexer source leaves
// its own code unoptimised, between these two. The end matters where the
// build compiles several sources as one unit: what follows is optimised
// again. GCC's -Og compiles the lexer as fast as the other units.
#ifdef __clang__
#define KST_LEXER_UNOPTIMISED_BEGIN _Pragma("clang optimize off")
#define KST_LEXER_UNOPTIMISED_END _Pragma("clang optimize on")
#else
#define KST_LEXER_UNOPTIMISED_BEGIN
#define KST_LEXER_UNOPTIMISED_END
#endif

namespace kst::lex {

// What rustc's lexer makes of text before it checks anything: a raw token.
enum class Raw : uint8_t {
  Whitespace,
  LineComment,
  BlockComment,
  Ident,
  RawIdent,
  UnknownPrefix,          // `foo"`, `foo#`, `foo'`: a reserved prefix in edition 2021
  UnknownPrefixLifetime,  // `'foo#`
  Lifetime,
  RawLifetime,
  Literal,
  Punct,
  Open,
  Close,
  Unknown,
  Eof,
};

enum class Doc : uint8_t { None, Outer, Inner };
enum class Base : uint8_t { Binary = 2, Octal = 8, Decimal = 10, Hexadecimal = 16 };
enum class RawStrError : uint8_t { None, InvalidStarter, NoTerminator, TooManyHashes };

struct RawToken {
  Raw kind = Raw::Eof;
  uint32_t length = 0;
  Doc doc = Doc::None;     // comments
  bool terminated = true;  // block comments and quoted literals
  LiteralKind literal = LiteralKind::Integer;
  Base base = Base::Decimal;    // numbers
  bool empty_digits = false;    // Integer: a base prefix without digits
  bool empty_exponent = false;  // Float: an exponent without digits
  uint32_t suffix_start = 0;    // literals: offset of the suffix in the token
  RawStrError raw_error = RawStrError::None;
  char32_t bad_char = 0;            // RawStrError::InvalidStarter
  uint32_t hashes = 0;              // raw strings
  bool starts_with_number = false;  // lifetimes
};

// lexer.cpp, the first stage:

// The raw token that begins at byte `at` of `text`, which is well-formed
// UTF-8; Raw::Eof at its end. It never fails: what is wrong with the token
// (an unterminated literal, say) is recorded for the checks.
RawToken raw_token(Text text, size_t at);

// lexer_tokens.cpp, the second stage:

// Whether the lexer can take `text`: well-formed UTF-8, with offsets that fit
// its tokens; fills `error` when not.
bool lexable(Text text, Error& error);

// The lexer proper, on lexable text without a byte order mark or CRLF: the
// raw tokens checked, white space and comments dropped, the spacing of
// punctuation decided and the delimiters matched.
bool lex_normalized(Text text, List<Token>& tokens, Error& error);

}  // namespace kst::lex

#endif
