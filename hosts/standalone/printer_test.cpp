/*
 * Feeds short Rust texts to the standalone host and checks the text it displays for the parsed
 * stream. The first tests go through display_of, which makes a fresh host for each text, and
 * compare either the exact display or, for very deep input, its shape. The last test works with a
 * host directly, because it parses its own printed output again and must compare two streams held
 * by the same host.
 */
#include "hosts/standalone/printer.h"

#include <gtest/gtest.h>

#include <string>

#include "hosts/standalone/dump.h"
#include "hosts/standalone/host.h"

namespace kst::standalone {
namespace {

// The display text of the stream parsed from `text`.
std::string display_of(std::string_view text) {
  Host host;
  std::string error;
  kst_handle stream = host.parse(text, error);
  // 0 is no handle, so a text that does not lex yields the error as its display; the caller's
  // comparison then fails and shows the reason.
  if (stream == 0) return "lex error: " + error;
  return host.display(stream);
}

// `rule` takes no part in the check; it only labels a failure.
struct Case {
  const char* rule;
  const char* text;
  const char* display;
};

// One row per rule of the table in printer.h; every expected text is what
// rustc 1.95 prints for the same stream, except where a row says otherwise.
TEST(Printer, Rules) {
  // Source spacing survives only inside a group, so rows about tokens that touched wrap them in
  // parentheses. The number rows come in pairs: `1 .2` keeps its space, while in `1u8 .2` the
  // suffix closes the number and the space goes.
  const Case cases[] = {
      {"joint puncts touch, alone tokens are spaced", "a::b->c", "a :: b -> c"},
      {"inside a group, tokens that touched still touch", "(a::b->c) (x: u8, y :u8)",
       "(a::b->c) (x: u8, y :u8)"},
      {"a line doc comment ends its line", "(/// a\nb)", "(/// a\nb)"},
      {"a block doc comment does not", "(/** a */ b)", "(/** a */\n b)"},
      {"`.` before a non-punct", "x . y", "x.y"},
      {"`$` before an identifier", "$ x", "$x"},
      {"a non-punct before `,` `;` `.`", "a ,b ;c", "a, b; c"},
      {"an identifier before `(`", "f (x) Self (x) fn (x) pub (crate) r#if (x)",
       "f(x) Self(x) fn(x) pub(crate) r#if(x)"},
      {"a reserved word before `(`", "let (a) if (b) _ (c) dyn (d) try (e) gen (f)",
       "let (a) if (b) _ (c) dyn (d) try (e) gen(f)"},
      {"an identifier before `!`", "m ! if !x r#if !x", "m! if ! x r#if! x"},
      {"`#` before `[...]`", "# [x] # (y)", "#[x] # (y)"},
      {"a number open to `.` (rustc: `1.2`, one float)", "1 .2", "1 .2"},
      {"a number open to `.` (rustc: `t.0.1`)", "t.0 .1", "t.0 .1"},
      {"a float ending in `.` (rustc: `1..x`)", "1. .x", "1. .x"},
      {"a number before `.` and an identifier", "1 .x 1u8 .2 1.0 .5", "1.x 1u8.2 1.0.5"},
      {"anything else is spaced", "a+b 'a' 1", "a + b 'a' 1"},
      {"a lifetime is one token", "&'a T 'a: loop", "& 'a T 'a : loop"},
      {"a doc comment as its attribute", "/// a\n//! b", "#[doc = \" a\"] # ! [doc = \" b\"]"},
      {"braces spaced when the source spaced them", "{x} ({x}) ({ x }) {} ({ })",
       "{ x } ({x}) ({ x }) {} ({})"},
      {"a text read as a shebang gets a space (rustc: `#! x`)", " #!x", " #! x"},
      {"an inner attribute needs none", "#![x]", "#! [x]"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_of(c.text), c.display) << c.rule;
}

// In the first text, the line ending in `parameter_three:` is 77 columns wide and ` i8)` would
// take it to 81, so it breaks there. The last line is 74 wide, so its braces stay on one line.
TEST(Printer, BreaksLongLines) {
  // Past 78 columns rustc breaks the line; a brace group that does not fit
  // puts its contents on lines of their own, indented by four.
  EXPECT_EQ(
      display_of("fn long_enough_to_break(parameter_one: u32, parameter_two: u64, parameter_three: "
                 "i8) -> Result<(), Error> { let x = { a + b + c + d + e + f + g + h + i + j + k + "
                 "l + m + n + o }; }"),
      "fn\nlong_enough_to_break(parameter_one: u32, parameter_two: u64, parameter_three:\n"
      "i8) -> Result < (), Error >\n"
      "{ let x = { a + b + c + d + e + f + g + h + i + j + k + l + m + n + o }; }");
  // The contents alone pass 78 columns, so they leave the brace's line and then break once more,
  // both lines keeping the indent.
  EXPECT_EQ(display_of("f({ aaaaaaaaaaaaaaaaaaaa + bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb + "
                       "cccccccccccccccccccccccccccccccc })"),
            "f({\n    aaaaaaaaaaaaaaaaaaaa + bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb +\n"
            "    cccccccccccccccccccccccccccccccc\n})");
}

TEST(Printer, DeepNestingStaysLinear) {
  // 100,000 nested groups print without recursion, and the indentation of
  // deep braces stops growing at kMaxIndent.
  const size_t depth = 100000;
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "{ a ";
  for (size_t i = 0; i < depth; ++i) text += "} ";
  std::string shown = display_of(text);
  size_t widest = 0;
  // Measures each line; at the last one `end` is the size of the text, so `begin` passes it and
  // the loop ends.
  for (size_t begin = 0; begin < shown.size();) {
    size_t end = shown.find('\n', begin);
    if (end == std::string::npos) end = shown.size();
    widest = std::max(widest, end - begin);
    begin = end + 1;
  }
  // The bound is 256 + 80 = 336 columns, a little above the cap plus one full line. Four columns
  // for each of 100,000 levels would reach 400,000.
  EXPECT_LE(widest, static_cast<size_t>(kMaxIndent) + 80);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '{'), static_cast<long>(depth));
}

TEST(Printer, PrintsLexBackIntoTheSameTokens) {
  // Chosen where a wrong space changes the tokens: `1 .2` printed as `1.2` rereads as one float,
  // and ` #!x` without its leading space rereads as a shebang line.
  const char* texts[] = {
      "fn main() { let x = a::b::<T>(1, 2.0, 'c', \"s\", b'x', r#\"raw\"#, c\"c\"); }",
      "t.0.1 t.0 .1 x.0 .0.1 1 .2 1. .x 1 . . 1 .= 2 1 .'a 1 .(x) 1 .[x] ..=. ...",
      "#[derive(Debug)] /// doc \"quoted\" é \\ '\n struct S<'a> { f: &'a str } //! inner\n",
      "( /// inside\n x ) [/** block */ y] {//! in\n}",
      "a+=b<<=c>>=d..=e...f->g=>h::i!=j&&k||l <- m; $x # [y] #![z]",
      "'r#a r#fn r#x(y) _ (z) m! (x) if !x { }",
      "\"a\\\n   b\" \"\xE2\x80\xAE\" x/**/.y 1/**/.2 #//\n!x",
      " #!x",
      "#!=",
      "#! [x]",
  };
  for (const char* text : texts) {
    Host host;
    std::string error;
    kst_handle first = host.parse(text, error);
    // ASSERT rather than EXPECT, since without a handle there is nothing to print or compare.
    ASSERT_NE(first, 0u) << text << ": " << error;
    std::string printed = host.display(first);
    kst_handle second = host.parse(printed, error);
    ASSERT_NE(second, 0u) << printed << ": " << error;
    EXPECT_EQ(canonical_dump(host.table(), second), canonical_dump(host.table(), first))
        << text << "\nprinted: " << printed;
  }
}

}  // namespace
}  // namespace kst::standalone
