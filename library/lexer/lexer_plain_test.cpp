// The quick checks beside the lexer (plainly_valid, and is_identifier, which
// the library runs without it) against the lexer itself: a text the quick
// scan accepts must lex, and is_identifier must give the lexer's answer, on
// every text of a systematic set: all short texts over bytes that begin or
// end tokens, and one-byte edits of generated code.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "library/lexer/lexer.h"

namespace kst::lex {
namespace {

using namespace std::string_view_literals;

bool lexes(std::string_view text) {
  List<Token> tokens;
  Error error;
  return tokenize(text, tokens, error);
}

bool lexes_as_one_identifier(std::string_view text) {
  List<Token> tokens;
  Error error;
  return tokenize(text, tokens, error) && tokens.size() == 1 &&
         tokens[0].kind == TokenKind::Ident && tokens[0].begin == 0 && tokens[0].end == text.size();
}

// Pieces that begin, end or change tokens; "\xC3\xA9" is `é`, "\x80" a stray byte.
const std::string_view kPieces[] = {
    "a",  "r", "b", "c", "e", "x", "u",  "_", "0", "1",    "8", "'",        "\"",   "#",
    "/",  "*", "!", "(", ")", "[", "]",  "{", "}", "\\",   ".", " ",        "\n",   "\r",
    "\t", "-", ">", ";", "<", ":", "\v", "`", "$", "\0"sv, "n", "\xC3\xA9", "\x80", "\x7F",
};

// Code as the macros generate it, from their templates and displayed tokens.
const char* const kGenerated[] = {
    "pub trait CapsTrait {fn size (&self) -> f32;fn label (&self, x: &'static str) -> ();}",
    "impl CapsTrait for NodeWith<Caps> {fn bounds (&self, scale: (f32, f32)) -> (f32, f32) "
    "{(self.capability.bounds)(self.node , scale)}}",
    "\n    #[test]\n    fn t_0() {\n        let _lock = unsafe {\n"
    "          kestrelon::test::MUTEX.as_mut().unwrap().lock()\n        };\n"
    "        kestrelon::Window::new(\"test\", t_0_async());\n    }\n    ",
    "\n    pub fn main() {\n        kestrelon::Window::new(\"Hi \\\"you\\\"\\n\", amain());\n    }",
    "logging::error!(\"Error: {:?}\", err); #[cfg(not(target_arch = \"wasm32\"))] "
    "::std::process::exit(1);",
    "fn f(a: [u8; 4], b: Vec<Box<dyn Fn(u8) -> u8>>, c: '_', d: '\"', e: 1_000) {}",
};

void expect_consistent(std::string_view text) {
  if (plainly_valid(text)) {
    EXPECT_TRUE(lexes(text)) << "accepted but does not lex: `" << text << "`";
  }
  EXPECT_EQ(is_identifier(text), lexes_as_one_identifier(text)) << "`" << text << "`";
}

TEST(PlainlyValid, AcceptsGeneratedCode) {
  for (const char* text : kGenerated) {
    EXPECT_TRUE(plainly_valid(text)) << text;
    EXPECT_TRUE(lexes(text)) << text;
  }
}

TEST(PlainlyValid, LeavesTheRestToTheLexer) {
  // Valid, but beyond the quick scan: comments, prefixes, suffixes, other
  // escapes, CRLF, text past ASCII, a shebang, deep nesting.
  const std::string deep = std::string(65, '(') + std::string(65, ')');
  const char* const kValid[] = {"a // c",    "/* c */", "r#type", "b\"x\"",       "1u8",    "1.5",
                                "\"\\x41\"", "'\\n'",   "a\r\nb", "\"\xC3\xA9\"", "#!/x\nf"};
  for (const char* text : kValid) {
    EXPECT_FALSE(plainly_valid(text)) << text;
    EXPECT_TRUE(lexes(text)) << text;
  }
  EXPECT_FALSE(plainly_valid(deep));
  EXPECT_TRUE(lexes(deep));
}

TEST(PlainlyValid, NeverAcceptsWhatDoesNotLex) {
  const size_t count = std::size(kPieces);
  for (size_t a = 0; a < count; ++a) {
    expect_consistent(kPieces[a]);
    for (size_t b = 0; b < count; ++b) {
      std::string two = std::string(kPieces[a]).append(kPieces[b]);
      expect_consistent(two);
      for (size_t c = 0; c < count; ++c) expect_consistent(std::string(two).append(kPieces[c]));
    }
  }
  // Each piece in place of, and before, every byte of generated code.
  for (std::string_view generated : kGenerated) {
    for (size_t at = 0; at < generated.size(); ++at) {
      for (std::string_view piece : kPieces) {
        std::string before = std::string(generated.substr(0, at)).append(piece);
        expect_consistent(std::string(before).append(generated.substr(at + 1)));
        expect_consistent(before.append(generated.substr(at)));
      }
    }
  }
}

}  // namespace
}  // namespace kst::lex
