// The lexer's second stage, as rustc's own lexer has it: it checks each raw
// token the way rustc's parser-side lexer does (escapes, digits, prefixes),
// drops white space and comments, decides the spacing of punctuation and
// matches the delimiters with a stack. Every loop runs once over the text, and
// nothing recurses.
#include "library/lexer/lexer_internal.h"
#include "library/tokens/delimiters.h"

KST_LEXER_UNOPTIMISED_BEGIN

namespace kst::lex {
namespace {

// Takes a decoded character instead of a byte, so one past ASCII falls through to -1. No digit has
// that value, and callers test for a negative result before they use it.
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// A character as rustc shows it in a message: printable ASCII as it is, the
// rest escaped (`\n`, `\u{a4}`).
String shown(char32_t c) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      break;
  }
  String out;
  if (c >= 0x20 && c <= 0x7E) return out.append(static_cast<char>(c));
  append_unicode_escape(out, c);
  return out;
}

// What one character or escape of a literal may be.
struct Mode {
  // `mode_of` fills these fields by position, so a change in their order or number has to be made
  // there too.
  bool unicode_chars;    // characters past ASCII
  bool high_bytes;       // `\x80` to `\xff`
  bool unicode_escapes;  // `\u{...}`
  bool c_string;         // no NUL, in any form
  bool byte;             // a byte or byte string, for the messages
  bool raw_byte;         // a raw byte string, for the messages
};

// Content starts after the opening quote; `check_literal` adds the prefix and the quote to get an
// offset in the literal.
struct Fault {
  String message;
  size_t offset;  // in the literal's content
};

// Checks the escape whose backslash is at `content[at - 1]`; `at` moves past it.
bool check_escape(Text content, size_t& at, const Mode& mode, char32_t& value, String& message) {
  size_t length = 0;
  // With nothing after the backslash there is no character to decode, so this must come before the
  // first `decode_utf8`.
  if (at >= content.size()) {
    message = "invalid trailing slash in literal";
    return false;
  }
  char32_t c = decode_utf8(content.data() + at, length);
  at += length;
  switch (c) {
    case '"':
      value = '"';
      return true;
    case 'n':
      value = '\n';
      return true;
    case 'r':
      value = '\r';
      return true;
    case 't':
      value = '\t';
      return true;
    case '\\':
      value = '\\';
      return true;
    case '\'':
      value = '\'';
      return true;
    case '0':
      value = 0;
      return true;
    case 'x': {
      int digits[2];
      // Exactly two digits are read. The content stops before the closing quote, so `"\x0"` runs
      // out after one digit and is reported as too short, not as having a bad digit.
      for (int& digit : digits) {
        if (at >= content.size()) {
          message = "numeric character escape is too short";
          return false;
        }
        char32_t d = decode_utf8(content.data() + at, length);
        at += length;
        digit = hex_value(d);
        if (digit < 0) {
          message = "invalid character in numeric character escape: `" + shown(d) + "`";
          return false;
        }
      }
      // `\x7f` gives 7 * 16 + 15 = 127 and passes in each mode; `\x80` gives 128 and needs
      // `high_bytes`.
      value = static_cast<char32_t>(digits[0] * 16 + digits[1]);
      if (!mode.high_bytes && value > 0x7F) {
        message = "out of range hex escape";
        return false;
      }
      return true;
    }
    case 'u': {
      auto next = [&](char32_t& d) {
        if (at >= content.size()) return false;
        d = decode_utf8(content.data() + at, length);
        at += length;
        return true;
      };
      char32_t d = 0;
      if (!next(d) || d != '{') {
        message = "incorrect unicode escape sequence";
        return false;
      }
      if (!next(d)) {
        message = "unterminated unicode escape";
        return false;
      }
      if (d == '_') {
        message = "invalid start of unicode escape: `_`";
        return false;
      }
      if (d == '}') {
        message = "empty unicode escape";
        return false;
      }
      if (hex_value(d) < 0) {
        message = "invalid character in unicode escape: `" + shown(d) + "`";
        return false;
      }
      uint32_t code = static_cast<uint32_t>(hex_value(d));
      int count = 1;
      for (;;) {
        if (!next(d)) {
          message = "unterminated unicode escape";
          return false;
        }
        if (d == '_') continue;
        if (d == '}') break;
        if (hex_value(d) < 0) {
          message = "invalid character in unicode escape: `" + shown(d) + "`";
          return false;
        }
        if (++count <= 6) code = code * 16 + static_cast<uint32_t>(hex_value(d));
      }
      if (count > 6) {
        message = "overlong unicode escape";
        return false;
      }
      // Comes after the syntax checks, so a malformed escape in a byte string is reported for its
      // form first, and a well-formed one for being there at all.
      if (!mode.unicode_escapes) {
        message = "unicode escape in byte string";
        return false;
      }
      if (code > 0x10FFFF) {
        message = "invalid unicode character escape: it must be at most 10FFFF";
        return false;
      }
      // Surrogates are halves of UTF-16 pairs and not characters themselves, so they are refused
      // although they are below the upper limit.
      if (code >= 0xD800 && code <= 0xDFFF) {
        message = "invalid unicode character escape: it must not be a surrogate";
        return false;
      }
      value = code;
      return true;
    }
    default:
      message = "unknown character escape: `" + shown(c) + "`";
      return false;
  }
}

const char* non_ascii_message(const Mode& mode, bool single) {
  if (single) return "non-ASCII character in byte literal";
  return mode.raw_byte ? "non-ASCII character in raw byte string literal"
                       : "non-ASCII character in byte string literal";
}

// The content of a character or byte literal, between its quotes.
bool check_char(Text content, const Mode& mode, Fault& fault) {
  // Must stand before the decoding below, which needs at least one byte.
  if (content.empty()) {
    fault = {"empty character literal", 0};
    return false;
  }
  size_t length = 0;
  char32_t c = decode_utf8(content.data(), length);
  size_t at = length;
  const char* what = mode.byte ? "byte constant" : "character constant";
  if (c == '\\') {
    char32_t value = 0;
    String message;
    // A fault in an escape is placed at 0, the backslash, and not at the digit that caused it.
    // `'\x80'` is therefore reported at column 2, right after the quote.
    if (!check_escape(content, at, mode, value, message)) {
      fault = {message, 0};
      return false;
    }
  } else if (c == '\n' || c == '\t' || c == '\'' || c == '\r') {
    fault = {what + String(" must be escaped: `") + (c == '\'' ? "'" : shown(c)) + "`", 0};
    return false;
  } else if (!mode.unicode_chars && c >= 0x80) {
    fault = {non_ascii_message(mode, true), 0};
    return false;
  }
  // `at` is now past one character or one whole escape, and anything left means a second one: for
  // `ab` it is 1 while the size is 2. Bytes are compared, so a character of several bytes still
  // counts as one.
  if (at != content.size()) {
    fault = {"character literal may only contain one codepoint", 0};
    return false;
  }
  return true;
}

// The content of a string literal of any kind, between its quotes.
bool check_string(Text content, const Mode& mode, bool raw, Fault& fault) {
  size_t at = 0;
  while (at < content.size()) {
    // Kept because `at` moves past the character or escape before it is judged; the faults below
    // point at where it began.
    size_t start = at;
    size_t length = 0;
    char32_t c = decode_utf8(content.data() + at, length);
    at += length;
    char32_t value = c;
    if (c == '\r') {
      fault = {raw ? "bare CR not allowed in raw string"
                   : "bare CR not allowed in string, use `\\r` instead",
               start};
      return false;
    }
    if (!raw && c == '\\') {
      // Tested before `check_escape`, which knows no escape for a line feed and would call it
      // unknown. In a character literal, which has no such step, `'\` followed by a line feed
      // gives that error.
      if (at < content.size() && content[at] == '\n') {
        // A line continuation: the line feed and the ASCII white space after it
        // (a carriage return included) are skipped.
        while (at < content.size() && (content[at] == ' ' || content[at] == '\t' ||
                                       content[at] == '\n' || content[at] == '\r')) {
          ++at;
        }
        // A continuation adds nothing to the string, so the remaining checks are skipped and the
        // loop goes on with the first byte that is not white space.
        continue;
      }
      String message;
      if (!check_escape(content, at, mode, value, message)) {
        fault = {message, start};
        return false;
      }
    } else if (!mode.unicode_chars && c >= 0x80) {
      fault = {non_ascii_message(mode, false), start};
      return false;
    }
    if (mode.c_string && value == 0) {
      fault = {"null characters in C string literals are not supported", start};
      return false;
    }
  }
  return true;
}

// The values follow the field order of `Mode`. C strings accept both high bytes and Unicode but no
// NUL. The default serves characters and strings without a `b` or `c` prefix, where `\x` stops at
// 7F; numbers are handled without a mode.
Mode mode_of(LiteralKind kind) {
  switch (kind) {
    case LiteralKind::Byte:
      return {false, true, false, false, true, false};
    case LiteralKind::ByteStr:
      return {false, true, false, false, true, false};
    case LiteralKind::ByteStrRaw:
      return {false, true, false, false, true, true};
    case LiteralKind::CStr:
    case LiteralKind::CStrRaw:
      return {true, true, true, true, false, false};
    default:
      return {true, false, true, false, false, false};
  }
}

// Takes the name without its `r#` or `'r#`. Other keywords may be raw, so `r#fn` passes; these
// five may not.
bool can_be_raw(Text name) {
  return name != "_" && name != "self" && name != "super" && name != "crate" && name != "Self";
}

const char* unterminated_message(LiteralKind kind) {
  switch (kind) {
    case LiteralKind::Char:
      return "unterminated character literal";
    case LiteralKind::Byte:
      return "unterminated byte constant";
    case LiteralKind::Str:
      return "unterminated double quote string";
    case LiteralKind::ByteStr:
      return "unterminated double quote byte string";
    case LiteralKind::CStr:
      return "unterminated C string";
    default:
      return "unterminated raw string";
  }
}

// The checks of rustc's lexer on one literal. `text` is the literal, suffix
// included; on failure `offset` is where in it the fault lies.
bool check_literal(Text text, const RawToken& token, String& message, size_t& offset) {
  // The faults that concern the whole literal leave this at 0, so they point at its first byte.
  offset = 0;
  Text body = text.substr(0, token.suffix_start);
  switch (token.literal) {
    case LiteralKind::Integer:
      if (token.empty_digits) {
        message = "no valid digits found for number";
        return false;
      }
      // The first stage lets decimal digits that are too large for the base through, so they are
      // looked for here. In `0b102` the loop starts after `0b`, finds `2` at index 4, and that
      // index becomes the offset.
      if (token.base == Base::Binary || token.base == Base::Octal) {
        int base = static_cast<int>(token.base);
        for (size_t i = 2; i < body.size(); ++i) {
          char c = body[i];
          if (c != '_' && (c < '0' || c - '0' >= base)) {
            message = String("invalid digit for a base ").append_number(base) + " literal";
            offset = i;
            return false;
          }
        }
      }
      break;
    case LiteralKind::Float:
      // Comes before the base check, so a number with both faults is reported for its missing
      // digits.
      if (token.empty_exponent) {
        message = "expected at least one digit in exponent";
        return false;
      }
      if (token.base != Base::Decimal) {
        message = String(token.base == Base::Hexadecimal ? "hexadecimal"
                         : token.base == Base::Octal     ? "octal"
                                                         : "binary") +
                  " float literal is not supported";
        return false;
      }
      break;
    default: {
      if (token.raw_error == RawStrError::InvalidStarter) {
        message = "found invalid character; only `#` is allowed in raw string delimitation: " +
                  shown(token.bad_char);
        // The bad character is the last one the raw token took, if any.
        size_t width = token.bad_char == 0        ? 0
                       : token.bad_char < 0x80    ? 1
                       : token.bad_char < 0x800   ? 2
                       : token.bad_char < 0x10000 ? 3
                                                  : 4;
        // For `r#~` the lexeme has 3 bytes and `~` is one of them, so the offset is 2. When the
        // text ends after `r#` the bad character is 0 and its width 0, which gives 2 again, just
        // past the last byte.
        offset = text.size() - width;
        return false;
      }
      if (token.raw_error == RawStrError::NoTerminator) {
        message = "unterminated raw string";
        return false;
      }
      // `lex_normalized` stores the count in one byte, where 256 would turn into 0, so larger
      // counts have to be refused before that.
      if (token.raw_error == RawStrError::TooManyHashes) {
        message =
            "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, "
            "but found " +
            String().append_number(token.hashes);
        return false;
      }
      // With this return and those above, a literal that gets further has both its quotes; cutting
      // out the content below depends on that.
      if (!token.terminated) {
        message = unterminated_message(token.literal);
        return false;
      }
      // Prefix and quotes around the content.
      size_t open = body.find_first_of("'\"");
      // Counted from the end of the body, since the content may hold quotes of its own. `r#"a"#`
      // has 6 bytes and 1 hash, so `close` is 4, `open` is 2, and the content is the one byte
      // between them.
      size_t close = body.size() - 1 - token.hashes;
      Text content = body.substr(open + 1, close - open - 1);
      Mode mode = mode_of(token.literal);
      Fault fault;
      bool raw = token.literal == LiteralKind::StrRaw || token.literal == LiteralKind::ByteStrRaw ||
                 token.literal == LiteralKind::CStrRaw;
      bool good = token.literal == LiteralKind::Char || token.literal == LiteralKind::Byte
                      ? check_char(content, mode, fault)
                      : check_string(content, mode, raw, fault);
      if (!good) {
        message = fault.message;
        // From an offset in the content to one in the literal: in `b"é"` the quote is at 1 and the
        // fault at 0, which gives 2.
        offset = open + 1 + fault.offset;
        return false;
      }
      break;
    }
  }
  // Applies to numbers and strings alike, and only when the literal itself had no fault. Just the
  // bare `_` is refused: `"a"_x` has the suffix `_x` and passes, and in `1_` the underscore
  // belongs to the digits.
  if (text.substr(token.suffix_start) == "_") {
    message = "underscore literal suffix is not allowed";
    offset = token.suffix_start;
    return false;
  }
  return true;
}

// The byte at which a shebang line ends, or 0 when the text has none. A text
// that starts with `#!` has one unless the next token (past white space and
// ordinary comments) is `[`, which makes it an inner attribute.
size_t shebang_end(Text text) {
  if (text.substr(0, 2) != "#!") return 0;
  for (size_t at = 2;;) {
    RawToken token = raw_token(text, at);
    bool skipped = token.kind == Raw::Whitespace ||
                   ((token.kind == Raw::LineComment || token.kind == Raw::BlockComment) &&
                    token.doc == Doc::None);
    // The end of the text and doc comments are not skipped either, so they end the search and the
    // line counts as a shebang. Without that, a text of just `#!` would keep the loop going.
    if (!skipped) {
      if (token.kind == Raw::Open && text[at] == '[') return 0;
      break;
    }
    at += token.length;
  }
  // The search starts again right after `#!`, because the loop may have read on into later lines.
  // For `#!x` and a line feed the result is 3: the line feed stays and is lexed as white space.
  size_t line_end = text.find('\n', 2);
  return line_end == Text::npos ? text.size() : line_end;
}

// Returns false so that a caller can report and leave in one statement. The offset fits in 32 bits
// as long as the text passed `lexable`.
bool fail(Error& error, Text message, size_t offset) {
  error.message = message;
  error.offset = static_cast<uint32_t>(offset);
  return false;
}

}  // namespace

// `lex_normalized` decodes characters and narrows offsets to 32 bits without checking again, so a
// text has to pass here first. UTF-8 is checked before the length, so a text with both faults is
// reported for its encoding.
bool lexable(Text text, Error& error) {
  size_t bad = invalid_utf8_at(text);
  if (bad != Text::npos) return fail(error, "the text is not valid UTF-8", bad);
  if (text.size() > UINT32_MAX / 2) return fail(error, "the text is too long to lex", 0);
  return true;
}

// Goes through the raw tokens once and fills `tokens`. On failure the list keeps the tokens found
// before the fault, with `match` not yet set on openers that were still waiting, so it should be
// used only after a true result.
bool lex_normalized(Text text, List<Token>& tokens, Error& error) {
  tokens.clear();
  List<uint32_t> open;       // indices of the unclosed delimiters
  bool after_space = false;  // white space or a comment since the last token
  // The loop has no condition: it leaves at the end of the text or at a fault. It starts after the
  // shebang line, or at 0 without one, and `continue` also moves on to the next raw token.
  for (size_t begin = shebang_end(text), end = 0;; begin = end) {
    RawToken raw = raw_token(text, begin);
    end = begin + raw.length;
    Text lexeme = text.substr(begin, raw.length);
    Token token;
    token.begin = static_cast<uint32_t>(begin);
    token.end = static_cast<uint32_t>(end);
    switch (raw.kind) {
      case Raw::Eof:
        // The last entry is the innermost delimiter still open, so `{ [ ( ) x` is reported for its
        // `[` and not for the brace.
        if (!open.empty()) {
          size_t at = tokens[open.back()].begin;
          return fail(error, String("unclosed delimiter `").append(text[at]).append("`"), at);
        }
        return true;
      case Raw::Whitespace:
        after_space = true;
        continue;
      case Raw::LineComment:
      case Raw::BlockComment: {
        bool block = raw.kind == Raw::BlockComment;
        if (!raw.terminated) {
          return fail(error,
                      raw.doc == Doc::None ? "unterminated block comment"
                                           : "unterminated block doc-comment",
                      begin);
        }
        if (raw.doc == Doc::None) {
          after_space = true;
          continue;
        }
        // Reached by doc comments alone, as ordinary ones have left the switch by now. Line ends
        // were reduced to a plain LF earlier, so a CR found here stands by itself.
        size_t cr = lexeme.find('\r');
        if (cr != Text::npos) {
          return fail(error,
                      block ? "bare CR not allowed in block doc-comment"
                            : "bare CR not allowed in doc-comment",
                      begin + cr);
        }
        token.kind = TokenKind::DocComment;
        token.inner = raw.doc == Doc::Inner;
        token.block = block;
        break;
      }
      case Raw::Ident:
        token.kind = TokenKind::Ident;
        break;
      case Raw::RawIdent:
        // The first two bytes are `r#`; for a raw lifetime below it is three, with the quote.
        if (!can_be_raw(lexeme.substr(2))) {
          return fail(error, "`" + String(lexeme.substr(2)) + "` cannot be a raw identifier",
                      begin);
        }
        token.kind = TokenKind::RawIdent;
        break;
      case Raw::UnknownPrefix:
      case Raw::UnknownPrefixLifetime:
        return fail(error, "prefix `" + String(lexeme) + "` is unknown", begin);
      case Raw::RawLifetime:
        // A quote right after the name means the text was written as a character, as in `'r#a'`.
        // This comes before the name check, so `'r#_'` is reported as a character literal with too
        // much in it.
        if (end < text.size() && text[end] == '\'') {
          return fail(error, "character literal may only contain one codepoint", begin);
        }
        if (!can_be_raw(lexeme.substr(3))) {
          return fail(error, "`" + String(lexeme.substr(3)) + "` cannot be a raw lifetime", begin);
        }
        token.kind = TokenKind::Lifetime;
        break;
      case Raw::Lifetime:
        if (raw.starts_with_number) {
          return fail(error, "lifetimes cannot start with a number", begin);
        }
        token.kind = TokenKind::Lifetime;
        break;
      case Raw::Literal: {
        String message;
        size_t offset = 0;
        if (!check_literal(lexeme, raw, message, offset)) {
          return fail(error, message, begin + offset);
        }
        token.kind = TokenKind::Literal;
        token.literal = raw.literal;
        // The cast loses nothing for raw strings, since `check_literal` has refused more than 255
        // hashes.
        token.hashes = static_cast<uint8_t>(raw.hashes);
        // Moves the suffix from an offset in the literal to one in the text. Without a suffix it
        // equals `token.end`, which is how a reader of the token can tell.
        token.suffix = static_cast<uint32_t>(begin + raw.suffix_start);
        break;
      }
      case Raw::Punct:
        token.kind = TokenKind::Punct;
        break;
      case Raw::Open:
        token.kind = TokenKind::Open;
        break;
      case Raw::Close: {
        char close = text[begin];
        if (open.empty()) {
          return fail(error, String("unexpected closing delimiter: `").append(close).append("`"),
                      begin);
        }
        // A reference into the list, which the `push_back` at the end of the loop may move in
        // memory; it must not be used after that.
        Token& opener = tokens[open.back()];
        // Compared with the innermost open delimiter alone, with no search further out: in `{(})`
        // the `}` meets `(` and fails, although a `{` is open as well.
        if (closing_of(text[opener.begin]) != close) {
          return fail(error, String("mismatched closing delimiter: `").append(close).append("`"),
                      begin);
        }
        // The closing token is not in the list yet, so the current size is the index it will get.
        // For `()` the opener at 0 gets 1.
        opener.match = static_cast<uint32_t>(tokens.size());
        open.pop_back();
        token.kind = TokenKind::Close;
        break;
      }
      case Raw::Unknown: {
        size_t length = 0;
        char32_t c = decode_utf8(text.data() + begin, length);
        return fail(error, "unknown start of token: " + shown(c), begin);
      }
    }
    // The spacing of a punct depends on what follows, so it is set one token later. In `->` the
    // `-` becomes joint when `>` arrives; before a literal, a lifetime or a delimiter it stays
    // alone even without a space.
    if (!tokens.empty() && tokens.back().kind == TokenKind::Punct) {
      tokens.back().joint = !after_space && token.kind == TokenKind::Punct;
    }
    // Cleared after the spacing above has used it, so it tells about the gap before the next
    // token.
    after_space = false;
    // Must come before the `push_back` below, while the size is still the index this opener is
    // about to take.
    if (token.kind == TokenKind::Open) open.push_back(static_cast<uint32_t>(tokens.size()));
    tokens.push_back(token);
  }
}

}  // namespace kst::lex

KST_LEXER_UNOPTIMISED_END
