// The lexer is built in two stages, as rustc's own is. This unit has the first
// stage, which splits text into raw tokens (a kind and a length) and never
// fails: it only records what it saw, such as an unterminated literal. The
// second stage, lexer_tokens.cpp, checks them and makes the tokens. Here
// too are the entry points of lexer.h, which normalize the text for the
// stages, and the helpers that work on text alone. Every loop runs once over
// the text, and nothing recurses.
#include "library/lexer/lexer_internal.h"

KST_LEXER_UNOPTIMISED_BEGIN

namespace kst::lex {
namespace {

// ---------------------------------------------------------------------------
// Characters

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Pattern_White_Space, rustc's white space.
bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029;
}

bool is_hex_digit(char32_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_punct_char(char32_t c) {
  constexpr Text kPuncts = ";,.@#~?:$=!<>-&|+*/^%";
  return c < 0x80 && kPuncts.find(static_cast<char>(c)) != Text::npos;
}

// ---------------------------------------------------------------------------
// Stage one: raw tokens

// Walks the text character by character. Past the end it reads U+0000, as
// rustc's cursor does; is_eof tells the two apart where it matters.
class CharCursor {
 public:
  CharCursor(Text text, size_t position) : text_(text), position_(position) {}

  size_t position() const { return position_; }

  RawToken next() {
    token_start_ = position_;
    RawToken token = scan();
    token.length = static_cast<uint32_t>(position_ - token_start_);
    return token;
  }

 private:
  bool is_eof() const { return position_ >= text_.size(); }

  char32_t peek(size_t skip) const {
    size_t at = position_;
    for (size_t i = 0;; ++i) {
      if (at >= text_.size()) return 0;
      size_t length = 0;
      char32_t c = decode_utf8(text_.data() + at, length);
      if (i == skip) return c;
      at += length;
    }
  }
  char32_t first() const {
    if (is_eof()) return 0;
    auto byte = static_cast<unsigned char>(text_[position_]);
    if (byte < 0x80) return byte;
    return peek(0);
  }
  char32_t second() const { return peek(1); }
  char32_t third() const { return peek(2); }

  // Takes one character; gives U+0000 at the end.
  char32_t bump() {
    if (is_eof()) return 0;
    size_t length = 0;
    char32_t c = decode_utf8(text_.data() + position_, length);
    position_ += length;
    return c;
  }

  template <typename Predicate>
  void eat_while(Predicate predicate) {
    while (!is_eof() && predicate(first())) bump();
  }

  void eat_until(char byte) {
    size_t found = text_.find(byte, position_);
    position_ = found == Text::npos ? text_.size() : found;
  }

  uint32_t within_token() const { return static_cast<uint32_t>(position_ - token_start_); }

  static RawToken of(Raw kind) {
    RawToken token;
    token.kind = kind;
    return token;
  }

  RawToken scan() {
    if (is_eof()) return of(Raw::Eof);
    char32_t c = bump();
    switch (c) {
      case '/':
        if (first() == '/') return line_comment();
        if (first() == '*') return block_comment();
        return of(Raw::Punct);
      case 'r':
        if (first() == '#' && is_id_start(second())) return raw_ident();
        if (first() == '#' || first() == '"') return raw_string(LiteralKind::StrRaw);
        return ident_or_unknown_prefix();
      case 'b':
        return prefixed_string(LiteralKind::ByteStr, LiteralKind::ByteStrRaw, true);
      case 'c':
        return prefixed_string(LiteralKind::CStr, LiteralKind::CStrRaw, false);
      case '(':
      case '[':
      case '{':
        return of(Raw::Open);
      case ')':
      case ']':
      case '}':
        return of(Raw::Close);
      case '\'':
        return lifetime_or_char();
      case '"': {
        RawToken token = of(Raw::Literal);
        token.literal = LiteralKind::Str;
        token.terminated = double_quoted_string();
        finish_literal(token);
        return token;
      }
      default:
        break;
    }
    if (is_whitespace(c)) {
      eat_while(is_whitespace);
      return of(Raw::Whitespace);
    }
    if (is_id_start(c)) return ident_or_unknown_prefix();
    if (is_digit(c)) return number(c);
    if (is_punct_char(c)) return of(Raw::Punct);
    return of(Raw::Unknown);
  }

  RawToken line_comment() {
    bump();  // the second '/'
    RawToken token = of(Raw::LineComment);
    if (first() == '!') {
      token.doc = Doc::Inner;
    } else if (first() == '/' && second() != '/') {
      token.doc = Doc::Outer;  // `////` and more is an ordinary comment
    }
    eat_until('\n');
    return token;
  }

  RawToken block_comment() {
    bump();  // the '*'
    RawToken token = of(Raw::BlockComment);
    if (first() == '!') {
      token.doc = Doc::Inner;
    } else if (first() == '*' && second() != '*' && second() != '/') {
      token.doc = Doc::Outer;  // `/***` and `/**/` are ordinary comments
    }
    size_t depth = 1;
    while (!is_eof()) {
      char32_t c = bump();
      if (c == '/' && first() == '*') {
        bump();
        ++depth;
      } else if (c == '*' && first() == '/') {
        bump();
        if (--depth == 0) break;
      }
    }
    token.terminated = depth == 0;
    return token;
  }

  RawToken raw_ident() {
    bump();  // '#'
    eat_identifier();
    return of(Raw::RawIdent);
  }

  void eat_identifier() {
    if (!is_id_start(first())) return;
    bump();
    eat_while(is_id_continue);
  }

  RawToken ident_or_unknown_prefix() {
    eat_while(is_id_continue);
    char32_t next = first();
    if (next == '#' || next == '"' || next == '\'') return of(Raw::UnknownPrefix);
    return of(Raw::Ident);
  }

  // `b'..'`, `b".."`, `br".."` and the C strings; otherwise an identifier.
  RawToken prefixed_string(LiteralKind quoted, LiteralKind raw, bool allows_byte) {
    if (allows_byte && first() == '\'') {
      bump();
      RawToken token = of(Raw::Literal);
      token.literal = LiteralKind::Byte;
      token.terminated = single_quoted_string();
      finish_literal(token);
      return token;
    }
    if (first() == '"') {
      bump();
      RawToken token = of(Raw::Literal);
      token.literal = quoted;
      token.terminated = double_quoted_string();
      finish_literal(token);
      return token;
    }
    if (first() == 'r' && (second() == '"' || second() == '#')) {
      bump();
      return raw_string(raw);
    }
    return ident_or_unknown_prefix();
  }

  // After the `r` of a raw string: the hashes, the quoted text, the hashes.
  RawToken raw_string(LiteralKind kind) {
    RawToken token = of(Raw::Literal);
    token.literal = kind;
    uint32_t hashes = 0;
    while (first() == '#') {
      ++hashes;
      bump();
    }
    char32_t opening = bump();
    if (opening != '"') {
      token.raw_error = RawStrError::InvalidStarter;
      token.bad_char = opening;
      return token;
    }
    for (;;) {
      eat_until('"');
      if (is_eof()) {
        token.raw_error = RawStrError::NoTerminator;
        return token;
      }
      bump();  // the closing quote
      uint32_t closing = 0;
      while (first() == '#' && closing < hashes) {
        ++closing;
        bump();
      }
      if (closing == hashes) break;
    }
    token.hashes = hashes;
    if (hashes > 255) {
      token.raw_error = RawStrError::TooManyHashes;
      return token;
    }
    token.suffix_start = within_token();
    eat_identifier();
    return token;
  }

  void finish_literal(RawToken& token) {
    token.suffix_start = within_token();
    if (token.terminated) eat_identifier();
  }

  // After an opening `'`; true when the closing `'` was found.
  bool single_quoted_string() {
    if (second() == '\'' && first() != '\\') {
      bump();
      bump();
      return true;
    }
    for (;;) {
      char32_t c = first();
      if (c == '\'') {
        bump();
        return true;
      }
      if (c == '/') return false;  // probably a comment, which is not part of the literal
      if (c == '\n' && second() != '\'') return false;
      if (is_eof()) return false;
      if (c == '\\') {
        bump();
        bump();
      } else {
        bump();
      }
    }
  }

  // After an opening `"`; true when the closing `"` was found.
  bool double_quoted_string() {
    while (!is_eof()) {
      char32_t c = bump();
      if (c == '"') return true;
      if (c == '\\' && (first() == '\\' || first() == '"')) bump();
    }
    return false;
  }

  RawToken lifetime_or_char() {
    bool can_be_lifetime = second() != '\'' && (is_id_start(first()) || is_digit(first()));
    if (!can_be_lifetime) {
      RawToken token = of(Raw::Literal);
      token.literal = LiteralKind::Char;
      token.terminated = single_quoted_string();
      finish_literal(token);
      return token;
    }
    if (first() == 'r' && second() == '#' && is_id_start(third())) {
      bump();
      bump();
      bump();
      eat_while(is_id_continue);
      return of(Raw::RawLifetime);
    }
    bool starts_with_number = is_digit(first());
    bump();
    eat_while(is_id_continue);
    if (first() == '\'') {
      // `'ab'`: a character literal of more than one character.
      bump();
      RawToken token = of(Raw::Literal);
      token.literal = LiteralKind::Char;
      finish_literal(token);
      return token;
    }
    if (first() == '#' && !starts_with_number) return of(Raw::UnknownPrefixLifetime);
    RawToken token = of(Raw::Lifetime);
    token.starts_with_number = starts_with_number;
    return token;
  }

  // Digits and underscores; true when there was a digit.
  bool eat_digits(bool (*is_wanted)(char32_t)) {
    bool found = false;
    for (;;) {
      char32_t c = first();
      if (c == '_') {
        bump();
      } else if (is_wanted(c)) {
        found = true;
        bump();
      } else {
        return found;
      }
    }
  }
  bool eat_decimal_digits() { return eat_digits(is_digit); }

  // After an `e` or `E`: the sign and the digits; false when there are none.
  bool eat_exponent() {
    if (first() == '-' || first() == '+') bump();
    return eat_decimal_digits();
  }

  RawToken number(char32_t first_digit) {
    RawToken token = of(Raw::Literal);
    token.literal = LiteralKind::Integer;
    auto finish = [&]() -> RawToken {
      token.suffix_start = within_token();
      eat_identifier();
      return token;
    };
    if (first_digit == '0') {
      char32_t c = first();
      if (c == 'b' || c == 'o' || c == 'x') {
        token.base = c == 'b' ? Base::Binary : c == 'o' ? Base::Octal : Base::Hexadecimal;
        bump();
        bool found = eat_digits(token.base == Base::Hexadecimal ? is_hex_digit : is_digit);
        if (!found) {
          token.empty_digits = true;
          return finish();
        }
      } else if (is_digit(c) || c == '_') {
        eat_decimal_digits();
      } else if (c != '.' && c != 'e' && c != 'E') {
        return finish();  // just a 0
      }
    } else {
      eat_decimal_digits();
    }
    char32_t c = first();
    // `1..2`, `1.foo()` and `1._x` keep the integer apart.
    if (c == '.' && second() != '.' && !is_id_start(second())) {
      bump();
      token.literal = LiteralKind::Float;
      if (is_digit(first())) {
        eat_decimal_digits();
        if (first() == 'e' || first() == 'E') {
          bump();
          token.empty_exponent = !eat_exponent();
        }
      }
    } else if (c == 'e' || c == 'E') {
      bump();
      token.literal = LiteralKind::Float;
      token.empty_exponent = !eat_exponent();
    }
    return finish();
  }

  Text text_;
  size_t position_;
  size_t token_start_ = 0;
};

}  // namespace

RawToken raw_token(Text text, size_t at) { return CharCursor(text, at).next(); }

// ---------------------------------------------------------------------------
// The entry points and helpers of lexer.h

String normalized(Text text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The text between the CRs that precede a line feed, in runs.
  String out;
  size_t run = 0;
  for (size_t cr = text.find("\r\n"); cr != Text::npos; cr = text.find("\r\n", cr + 1)) {
    out.append(text.substr(run, cr - run));
    run = cr + 1;
  }
  return out.append(text.substr(run));
}

bool tokenize(Text text, List<Token>& tokens, Error& error) {
  tokens.clear();
  if (!lexable(text, error)) return false;

  size_t bom = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  if (bom == 0 && text.find("\r\n") == Text::npos) {
    return lex_normalized(text, tokens, error);
  }
  // Lex the text as rustc reads it, then give the offsets in `text`.
  String plain = normalized(text);
  List<uint32_t> dropped;  // offsets in `plain` of the line feeds that lost their CR
  for (size_t i = bom, kept = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      dropped.push_back(static_cast<uint32_t>(kept));
      continue;
    }
    ++kept;
  }
  auto original = [&](uint32_t offset) {
    // How many dropped CRs stand before `offset`: the line feeds that lost
    // one at or before it, counted by halving.
    size_t before = 0;
    size_t after = dropped.size();
    while (before < after) {
      size_t middle = before + (after - before) / 2;
      if (dropped[middle] <= offset) {
        before = middle + 1;
      } else {
        after = middle;
      }
    }
    return static_cast<uint32_t>(offset + bom + before);
  };
  bool good = lex_normalized(plain, tokens, error);
  for (size_t i = 0; i < tokens.size(); ++i) {
    Token& token = tokens[i];
    // The end of a token is the offset after its last byte, which never is a
    // line feed; a literal without a suffix has its suffix at its end.
    bool no_suffix = token.suffix == token.end;
    token.begin = original(token.begin);
    token.end = original(token.end - 1) + 1;
    if (token.kind == TokenKind::Literal) {
      token.suffix = no_suffix ? token.end : original(token.suffix);
    }
  }
  if (!good) error.offset = original(error.offset);
  return good;
}

bool tokenize_normalized(Text text, List<Token>& tokens, Error& error) {
  tokens.clear();
  return lexable(text, error) && lex_normalized(text, tokens, error);
}

Text doc_comment_body(Text token_text) {
  if (token_text.size() < 3) return {};
  Text body = token_text.substr(3);
  if (token_text[1] == '*' && body.size() >= 2) body.remove_suffix(2);
  return body;
}

void append_unicode_escape(String& out, char32_t c) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    unsigned digit = (c >> shift) & 0xF;
    if (digit != 0 || started || shift == 0) {
      out.append(kHex[digit]);
      started = true;
    }
  }
  out += "}";
}

String line_column(Text text, uint32_t offset) {
  size_t end = offset < text.size() ? offset : text.size();
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < end; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++line;
      column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      ++column;
    }
  }
  return String().append_number(line).append(':').append_number(column);
}

}  // namespace kst::lex

KST_LEXER_UNOPTIMISED_END
