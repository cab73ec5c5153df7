/*
 * Expands the `test` macro on short Rust functions and compares the result, or the error it
 * reports, with the text each case expects. Three tables hold the cases, and one test per table
 * hands its rows to expands_as; checks that compare two expansions with each other call run_macro
 * directly. The expected text is built by joining string literals: WRAPPER holds LOCK and gives
 * the generated test function, and RENAMED follows it with the start of the async one. A change to
 * the generated code therefore has to be matched in these macros, and also in the result case,
 * which spells out its own wrapper.
 */
#include <gtest/gtest.h>

#include "tests/harness/harness.h"

namespace {

using kst::testing::failure;
using kst::testing::MacroCase;
using kst::testing::output;

// The lock that a generated test takes.
#define LOCK                                                                                  \
  "let _lock = unsafe {"                                                                      \
  "  let mutex = ::kestrelon::test::ONCE.call_once(|| {"                                      \
  "    ::kestrelon::test::MUTEX = ::core::option::Option::Some(::std::sync::Mutex::new(()));" \
  "  });"                                                                                     \
  "  ::kestrelon::test::MUTEX.as_mut().unwrap().lock()"                                       \
  "};"

// The generated test function named NAME, with ATTRS after its test attribute.
#define WRAPPER(ATTRS, NAME)                                  \
  "#[::core::prelude::v1::test]" ATTRS "fn " NAME "() {" LOCK \
  "  ::kestrelon::Window::new(\"test\", " NAME                \
  "_async());"                                                \
  "}"

// The user's function after its attributes ATTRS, under its new name.
#define RENAMED(ATTRS) "#[cfg(test)]" ATTRS "#[allow(clippy::unused_async)] async fn "

// WRAPPER and RENAMED work by joining adjacent literals, so their arguments must be literals too:
// WRAPPER("", "t") yields `fn t() {`, the lock, then `t_async()` inside Window::new. RENAMED stops
// after `async fn`, so each row writes the new name, signature and body itself. The result row
// cannot use WRAPPER, which declares no return type: there the value travels through a shared
// cell, and the `where` clause stays on the async function alone. `-> ()` counts as no result, so
// its wrapper is the plain one, while the async function keeps `-> ()` as written.
const MacroCase kShapes[] = {
    {"a plain async test", "test", "", "async fn opens_window() { check(); }",
     output(WRAPPER("", "opens_window") RENAMED("") "opens_window_async() { check(); }")},
    {"arguments are never read", "test", "", "async fn opens_window() {}",
     output(WRAPPER("", "opens_window") RENAMED("") "opens_window_async() {}")},
    {"a result is the test's result", "test", "",
     "async fn checks() -> Result<(), String> where String: Clone { Ok(()) }",
     output(
         "#[::core::prelude::v1::test] fn checks() -> Result<(), String> {" LOCK
         "  let result = ::std::rc::Rc::new(::std::cell::Cell::new(::core::option::Option::None));"
         "  let slot = ::core::clone::Clone::clone(&result);"
         "  ::kestrelon::Window::new(\"test\", async move {"
         "    slot.set(::core::option::Option::Some(checks_async().await));"
         "  });"
         "  result.take().expect(\"the test's window closed before the test ended\")"
         "}" RENAMED("") "checks_async() -> Result<(), String> where String: Clone { Ok(()) }")},
    {"-> () declares no result", "test", "", "async fn t() -> () {}",
     output(WRAPPER("", "t") RENAMED("") "t_async() -> () {}")},
};

TEST(TestWrapper, Shapes) {
  // EXPECT rather than ASSERT, so that one failing row does not hide the rows after it.
  for (const MacroCase& c : kShapes) EXPECT_TRUE(kst::testing::expands_as(c));
  // Whatever stands in the attribute's parentheses is not read.
  EXPECT_EQ(kst::testing::run_macro("test", "anything (at all) -1", "async fn t() {}").display,
            kst::testing::run_macro("test", "", "async fn t() {}").display);
}

// These rows follow the switch in test(), and each function keeps its attributes in source order.
// In the mixed row, `#[ignore]` reaches only the test function and `#[expect(d)]` only the async
// one, where it stands between `#[warn(a)]` and `#[deny(b)]`. `#[cfg_attr(x, deny(warnings))]` is
// copied whole to both. Only a bare `#[test]` is dropped; `#[test::other]` passes through. A lone
// `#` is skipped and reading goes on at `async`, but `!` ends the expansion with an error.
const MacroCase kAttributes[] = {
    {"test attributes go onto the test function", "test", "",
     "#[ignore] #[should_panic(expected = \"boom\")] async fn t() {}",
     output(WRAPPER("#[ignore] #[should_panic(expected = \"boom\")]", "t")
                RENAMED("") "t_async() {}")},
    {"doc comments go onto the test function", "test", "", "/// Checks t.\nasync fn t() {}",
     output(WRAPPER("#[doc = \" Checks t.\"]", "t") RENAMED("") "t_async() {}")},
    {"cfg and lint levels go onto both functions, an expectation onto the async one", "test", "",
     "#[cfg(feature = \"x\")] #[ignore] #[allow(unused)] #[cfg_attr(x, deny(warnings))] "
     "#[warn(a)] #[expect(d)] #[deny(b)] #[forbid(c)] async fn t() {}",
     output(WRAPPER("#[cfg(feature = \"x\")] #[ignore] #[allow(unused)] "
                    "#[cfg_attr(x, deny(warnings))] #[warn(a)] #[deny(b)] #[forbid(c)]",
                    "t") RENAMED("#[cfg(feature = \"x\")] #[allow(unused)] "
                                 "#[cfg_attr(x, deny(warnings))] #[warn(a)] #[expect(d)] "
                                 "#[deny(b)] #[forbid(c)]") "t_async() {}")},
    {"an expectation alone leaves the wrapper as it is", "test", "",
     "#[expect(unused_variables)] async fn t() { let x = 1; }",
     output(WRAPPER("", "t") RENAMED("#[expect(unused_variables)]") "t_async() { let x = 1; }")},
    {"the test's own #[test] is the template's", "test", "",
     "#[test] #[ignore] #[test::other] async fn t() {}",
     output(WRAPPER("#[ignore] #[test::other]", "t") RENAMED("") "t_async() {}")},
    {"a # without a group carries nothing", "test", "", "# async fn t() {}",
     output(WRAPPER("", "t") RENAMED("") "t_async() {}")},
    {"a leading punctuation that is not #", "test", "", "! async fn t() {}",
     failure("[kestrelon::test] expected `#`, found `!`", "!", "")},
};

TEST(TestWrapper, Attributes) {
  // A row that expects a failure may stand in this table as well, since expands_as takes both
  // kinds of expectation.
  for (const MacroCase& c : kAttributes) EXPECT_TRUE(kst::testing::expands_as(c));
}

// Each failure is reported at the token at fault, and the function stands
// beside it as a plain function, without a second `#[test]`.
const MacroCase kFailures[] = {
    {"not async", "test", "", "#[test] #[ignore] fn t() {}",
     failure("[kestrelon::test] expected `async`, found `fn`", "fn",
             "#[ignore] #[allow(dead_code)] fn t() {}")},
    {"pub", "test", "", "pub async fn t() {}",
     failure("[kestrelon::test] expected `async`, found `pub`", "pub",
             "#[allow(dead_code)] pub async fn t() {}")},
    {"restricted visibility", "test", "", "pub(crate) async fn t() {}",
     failure("[kestrelon::test] expected `async`, found `pub`", "pub")},
    {"not an identifier where async belongs", "test", "", "(crate) async fn t() {}",
     failure("[kestrelon::test] is allowed only for async functions", "(crate)")},
    {"unsafe", "test", "", "async unsafe fn t() {}",
     failure("[kestrelon::test] expected `fn`, found `unsafe`", "unsafe")},
    {"async not followed by fn", "test", "", "async { }",
     failure("[kestrelon::test] is allowed only for functions", "{ }")},
    {"no name", "test", "", "async fn () {}",
     failure("[kestrelon::test] expecting main function", "()")},
    {"parameters", "test", "", "async fn t(x: u32) {}",
     failure("[kestrelon::test] `t` cannot take parameters", "x",
             "#[allow(dead_code)] async fn t(x: u32) {}")},
    {"generic parameters", "test", "", "async fn t<'a, T>() {}",
     failure("[kestrelon::test] `t` cannot have generic parameters", "T")},
    {"an empty item", "test", "", "",
     failure("[kestrelon::test] unexpected end of input, expected `async`", "")},
    {"nothing after async", "test", "", "async",
     failure("[kestrelon::test] unexpected end of input, expected `fn`", "")},
    {"nothing after the name", "test", "", "async fn t",
     failure("[kestrelon::test] unexpected end of input, expected the parameter list `(...)` of "
             "`t`",
             "")},
    {"a raw name", "test", "", "async fn r#try() {}",
     failure("[kestrelon::test] `r#try_async` is not a valid identifier", "r#try")},
    {"the test attribute twice", "test", "", "#[kestrelon::test] async fn t() {}",
     failure("[kestrelon::test] a function takes one attribute of this crate, found "
             "`#[kestrelon::test]` too",
             "kestrelon")},
};

TEST(TestWrapper, Failures) {
  // Which message a row gets depends on the order in which test() reads: attributes, the
  // function's start, the new name, then the signature. `r#try` thus fails as `r#try_async` before
  // its parameter list is looked at. Where a row gives the function left beside the error,
  // `#[allow(dead_code)]` comes after the attributes that were kept: `#[test] #[ignore] fn t() {}`
  // leaves `#[ignore] #[allow(dead_code)] fn t() {}`.
  for (const MacroCase& c : kFailures) EXPECT_TRUE(kst::testing::expands_as(c));
}

// Each wrapped function gives its own pair; a second expansion is unaffected by the first.
TEST(TestWrapper, ExpansionsAreIndependent) {
  kst::testing::Outcome first = kst::testing::run_macro("test", "", "async fn a() {}");
  // Fails because `b` is not async. It runs between two equal expansions, so that anything a
  // failure left behind would show in the second one.
  kst::testing::Outcome failed = kst::testing::run_macro("test", "", "fn b() {}");
  kst::testing::Outcome again = kst::testing::run_macro("test", "", "async fn a() {}");
  // ASSERT stops the test here, because comparing the displays says nothing about independence
  // unless both expansions succeeded.
  ASSERT_TRUE(first.ok && again.ok);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(first.display, again.display);
}

}  // namespace
