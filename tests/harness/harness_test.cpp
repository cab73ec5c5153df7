/*
 * Tests the macro test helpers themselves: cases that must match, expectations made wrong on
 * purpose that must be refused, and the token dump behind both. For an expected failure,
 * `expands_as` compares the message, then the place, then the output beside it, so a case aimed at
 * a later check must get the earlier ones right.
 */
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

namespace kst::testing {
namespace {

// The second row respaces its text but keeps every `::` unbroken, because the dump records whether
// the first colon is joint.
const MacroCase kCases[] = {
    {"a title argument", "main", "\"Hello\"", "async fn main() {}",
     output("fn main() { ::kestrelon::Window::new(\"Hello\", amain()); }"
            "#[allow(clippy::unused_async)] async fn amain() {}")},
    {"spacing of the expected text does not matter", "main", "\"Hello\"", "async fn main() {}",
     output("fn main(){:: kestrelon :: Window :: new ( \"Hello\" , amain ( ) ) ; }\n"
            "# [ allow ( clippy :: unused_async ) ]async fn amain(){}")},
    {"a function that is not main", "main", "\"Hello\"", "async fn start() {}",
     failure("[kestrelon::main] expected `main`, found `start`", "start",
             "#[allow(dead_code)] async fn start() {} #[allow(dead_code)] mod "
             "__kestrelon_main_start { pub fn main() {} } #[allow(unused_imports)] use "
             "__kestrelon_main_start::*;")},
};

TEST(Harness, MacroCases) {
  for (const MacroCase& c : kCases) EXPECT_TRUE(expands_as(c)) << c.name;
}

TEST(Harness, ExplainsMismatches) {
  ::testing::AssertionResult other_output = expands_as(
      {"other output", "main", "\"Hello\"", "async fn main() {}", output("fn main() {}")});
  EXPECT_FALSE(other_output);
  // `fn main() {}` dumps to four lines, so its fifth is the empty end, while the real output goes
  // on inside the braces, indented by two.
  EXPECT_NE(
      std::string(other_output.message()).find("line 5: expected the end, found `  punct : joint`"),
      std::string::npos)
      << other_output.message();

  ::testing::AssertionResult other_message = expands_as(
      {"other message", "main", "\"Hello\"", "async fn start() {}", failure("something else")});
  EXPECT_FALSE(other_message);
  EXPECT_NE(std::string(other_message.message()).find("[kestrelon::main] expected `main`"),
            std::string::npos);
  ::testing::AssertionResult other_place =
      expands_as({"other place", "main", "\"Hello\"", "async fn start() {}",
                  failure("[kestrelon::main] expected `main`, found `start`", "fn")});
  EXPECT_FALSE(other_place);
  EXPECT_NE(std::string(other_place.message()).find("but it is at `start`"), std::string::npos);
  // Message and place are both right here, which leaves the missing `async` and the other items to
  // cause the mismatch.
  EXPECT_FALSE(expands_as(
      {"other item beside", "main", "\"Hello\"", "async fn start() {}",
       failure("[kestrelon::main] expected `main`, found `start`", "start", "fn start() {}")}));

  EXPECT_FALSE(expands_as({"no output", "main", "\"Hello\"", "async fn start() {}", output("")}));
  // An unknown name ends the run before anything is parsed, with a message that differs from `x`.
  EXPECT_FALSE(expands_as({"no such macro", "mian", "", "x", failure("x")}));
  EXPECT_EQ(run_macro("main", "\"open", "x").message,
            "the arguments do not lex: unterminated double quote string at 1:1");
}

TEST(Harness, DumpOf) {
  EXPECT_EQ(dump_of("a + (b)"), "ident a\npunct + alone\ngroup ()\n  ident b\n");
  // A lifetime dumps as two trees, a joint quote and an identifier.
  EXPECT_EQ(dump_of("'a"), "punct ' joint\nident a\n");
  // A joint punct counts only where it glues to the next.
  EXPECT_EQ(
      dump_of("a-> b::c >,"),
      "ident a\npunct - joint\npunct > alone\nident b\npunct : joint\npunct : alone\nident c\n"
      "punct > joint\npunct , alone\n");
  EXPECT_EQ(dump_of("\"x"), "lex error: unterminated double quote string at 1:1");
}

}  // namespace
}  // namespace kst::testing
