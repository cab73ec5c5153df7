#include "hosts/standalone/text.h"

#include <gtest/gtest.h>

namespace kst::standalone {
namespace {

TEST(Text, EscapeDebug) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain text", "plain text"},
      {"\"q\" 'q' \\", "\\\"q\\\" \\'q\\' \\\\"},  // char::escape_debug escapes both quotes
      {"\t\r\n", "\\t\\r\\n"},
      {"\x7f", "\\u{7f}"},                                                // a control
      {"é 日本 🦀", "é 日本 🦀"},                               // printable as written
      {"e\xCC\x81", "e\\u{301}"},                                         // a grapheme extender
      {"\xE2\x80\x8B\xC2\xA0\xE2\x80\xA8", "\\u{200b}\\u{a0}\\u{2028}"},  // format, separators
      {"\xEF\xBB\xBF\xF4\x8F\xBF\xBF", "\\u{feff}\\u{10ffff}"},           // unassigned
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escape_debug(text), escaped) << text;
  EXPECT_EQ(escape_debug(std::string("\0", 1)), "\\0");
}

TEST(Text, DebugForms) {
  EXPECT_EQ(debug_str("a\"b'c\\"), "\"a\\\"b'c\\\\\"");
  EXPECT_EQ(debug_str("e\xCC\x81\xCC\x81"),
            "\"e\\u{301}\\u{301}\"");  // every extender, not the first only
  EXPECT_EQ(debug_char('\''), "'\\''");
  EXPECT_EQ(debug_char('"'), "'\"'");
  EXPECT_EQ(debug_char('-'), "'-'");
}

TEST(Text, Nfc) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"e\xCC\x81", "\xC3\xA9"},                                 // e + acute composes
      {"\xE2\x84\xAB", "\xC3\x85"},                              // ANGSTROM SIGN is A with ring
      {"\xE2\x84\xA6", "\xCE\xA9"},                              // OHM SIGN is omega
      {"\xE1\xB8\x8B\xCC\xA3", "\xE1\xB8\x8D\xCC\x87"},          // marks reordered, then composed
      {"\xE0\xA5\x98", "\xE0\xA4\x95\xE0\xA4\xBC"},              // excluded from composition
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "\xEA\xB0\x81"},  // Hangul jamo into a syllable
      {"\xEA\xB0\x81", "\xEA\xB0\x81"},
      {"\xEF\xAC\x81", "\xEF\xAC\x81"},  // a compatibility form stays
      // Classes 230, 220, 230, 220: the 220s first, each class in its order.
      {"a\xCC\x81\xCC\x96\xCC\x80\xCC\x97", "\xC3\xA1\xCC\x96\xCC\x97\xCC\x80"},
  };
  for (const auto& [text, composed] : cases) EXPECT_EQ(nfc(text), composed) << text;
}

}  // namespace
}  // namespace kst::standalone
