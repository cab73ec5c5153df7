// Text as Rust's standard library and rustc shape it: the escapes of
// `char::escape_debug` and of the `Debug` forms of `str` and `char`, and the
// canonical composition (NFC) that rustc applies to every identifier.
#ifndef KESTRELON_HOSTS_STANDALONE_TEXT_H
#define KESTRELON_HOSTS_STANDALONE_TEXT_H

#include <string>
#include <string_view>

namespace kst::standalone {

// Every character of `text` through `char::escape_debug`: the body of the
// string literal into which rustc turns a doc comment.
std::string escape_debug(std::string_view text);

// `{:?}` of a str: `"a\"b"`.
std::string debug_str(std::string_view text);

// `{:?}` of a char: `'\''`.
std::string debug_char(char32_t c);

// `text` in Unicode normalization form C.
std::string nfc(std::string_view text);

}  // namespace kst::standalone

#endif
