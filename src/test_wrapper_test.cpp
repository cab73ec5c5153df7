/*
 * Checks what the `test` macro generates, or how it fails, by expanding small items and comparing
 * the outcome with expected text. Tables of cases hold a label, the macro's name, its arguments,
 * the item and the expected outcome, and a loop per table runs them. WRAPPER spells out the
 * generated test function once, by joining string literals, so a case states just the attributes,
 * the name and the async function that follows. The last test compares whole runs with each other
 * instead.
 */
#include <gtest/gtest.h>

#include "../host/standalone/harness.h"

namespace {

using kst::testing::failure;
using kst::testing::MacroCase;
using kst::testing::output;

// The generated test function named NAME, with ATTRS after its `#[test]`.
#define WRAPPER(ATTRS, NAME)                                        \
  "#[test]" ATTRS "fn " NAME                                        \
  "() {"                                                            \
  "  let _lock = unsafe {"                                          \
  "    let mutex = kestrelon::test::ONCE.call_once(|| {"            \
  "      kestrelon::test::MUTEX = Some(std::sync::Mutex::new(()));" \
  "    });"                                                         \
  "    kestrelon::test::MUTEX.as_mut().unwrap().lock()"             \
  "  };"                                                            \
  "  kestrelon::Window::new(\"test\", " NAME                        \
  "_async());"                                                      \
  "}"

// The name goes into the output twice, as `opens_window` on the wrapper and as
// `opens_window_async` on the user's function and in the call. What follows the name is copied
// untouched, so `takes(x: u32)` keeps its parameter while the wrapper still calls `takes_async()`
// with nothing.
const MacroCase kShapes[] = {
    {"a plain async test", "test", "", "async fn opens_window() { check(); }",
     output(WRAPPER("", "opens_window") "#[cfg(test)] async fn opens_window_async() { check(); }")},
    {"arguments are never read", "test", "anything (at all) -1", "async fn opens_window() {}",
     output(WRAPPER("", "opens_window") "#[cfg(test)] async fn opens_window_async() {}")},
    {"parameters are copied, the call has none", "test", "", "async fn takes(x: u32) {}",
     output(WRAPPER("", "takes") "#[cfg(test)] async fn takes_async(x: u32) {}")},
    {"generics, return type and where clause are copied", "test", "",
     "async fn generic<T>() -> Result<(), T> where T: Default { Ok(()) }",
     output(WRAPPER("", "generic") "#[cfg(test)] async fn generic_async<T>() -> Result<(), T> "
                                   "where T: Default { Ok(()) }")},
};

TEST(TestWrapper, Shapes) {
  // EXPECT lets the loop go on after a mismatch, so one run reports every failing case of the
  // table.
  for (const MacroCase& c : kShapes) EXPECT_TRUE(kst::testing::expands_as(c));
}

// The first word inside the brackets decides the placement, and each side keeps the source order.
// In the mixed case, of eight attributes the wrapper gets seven, all but `expect`, and the async
// function seven, all but `ignore`. An expectation alone gives the wrapper nothing to insert,
// which exercises the early return that leaves the generated text whole. The lone `#` is dropped,
// but `!` is also punctuation and so reaches the check for `#`.
const MacroCase kAttributes[] = {
    {"test attributes go onto the test function", "test", "",
     "#[ignore] #[should_panic(expected = \"boom\")] async fn t() {}",
     output(WRAPPER("#[ignore] #[should_panic(expected = \"boom\")]",
                    "t") "#[cfg(test)] async fn t_async() {}")},
    {"doc comments go onto the test function", "test", "", "/// Checks t.\nasync fn t() {}",
     output(WRAPPER("#[doc = \" Checks t.\"]", "t") "#[cfg(test)] async fn t_async() {}")},
    {"cfg and lint levels go onto both functions, an expectation onto the async one", "test", "",
     "#[cfg(feature = \"x\")] #[ignore] #[allow(unused)] #[cfg_attr(x, deny(warnings))] "
     "#[warn(a)] #[expect(d)] #[deny(b)] #[forbid(c)] async fn t() {}",
     output(WRAPPER("#[cfg(feature = \"x\")] #[ignore] #[allow(unused)] "
                    "#[cfg_attr(x, deny(warnings))] #[warn(a)] #[deny(b)] #[forbid(c)]",
                    "t") "#[cfg(test)] #[cfg(feature = \"x\")] #[allow(unused)] "
                         "#[cfg_attr(x, deny(warnings))] #[warn(a)] #[expect(d)] #[deny(b)] "
                         "#[forbid(c)] async fn t_async() {}")},
    {"an expectation alone leaves the wrapper as it is", "test", "",
     "#[expect(unused_variables)] async fn t() { let x = 1; }",
     output(WRAPPER("", "t") "#[cfg(test)] #[expect(unused_variables)] async fn t_async() { let x "
                             "= 1; }")},
    {"a # without a group carries nothing", "test", "", "# async fn t() {}",
     output(WRAPPER("", "t") "#[cfg(test)] async fn t_async() {}")},
    {"a leading punctuation that is not #", "test", "", "! async fn t() {}",
     failure("[kestrelon::test] expected `#`, found `!`")},
};

TEST(TestWrapper, Attributes) {
  for (const MacroCase& c : kAttributes) EXPECT_TRUE(kst::testing::expands_as(c));
}

// Which message appears depends on the kind of tree: a wrong identifier, such as `pub`, is
// reported as expected and found, while a group, as in `(crate)` or `async { }`, gives the macro's
// fixed sentence. An item that ends early names what was awaited at that point. The raw name
// passes as an identifier and fails later, once `_async` is appended to it.
const MacroCase kFailures[] = {
    {"not async", "test", "", "fn t() {}",
     failure("[kestrelon::test] expected `async`, found `fn`")},
    {"pub", "test", "", "pub async fn t() {}",
     failure("[kestrelon::test] expected `async`, found `pub`")},
    {"restricted visibility", "test", "", "pub(crate) async fn t() {}",
     failure("[kestrelon::test] expected `async`, found `pub`")},
    {"not an identifier where async belongs", "test", "", "(crate) async fn t() {}",
     failure("[kestrelon::test] is allowed only for async functions")},
    {"unsafe", "test", "", "async unsafe fn t() {}",
     failure("[kestrelon::test] expected `fn`, found `unsafe`")},
    {"async not followed by fn", "test", "", "async { }",
     failure("[kestrelon::test] is allowed only for functions")},
    {"no name", "test", "", "async fn () {}", failure("[kestrelon::test] expecting main function")},
    {"an empty item", "test", "", "",
     failure("[kestrelon::test] unexpected end of input, expected `async`")},
    {"nothing after async", "test", "", "async",
     failure("[kestrelon::test] unexpected end of input, expected `fn`")},
    {"nothing after the name", "test", "", "async fn t",
     failure("[kestrelon::test] unexpected end of input, expected the parameter list of `t`")},
    {"a raw name", "test", "", "async fn r#try() {}",
     failure("[kestrelon::test] `r#try_async` is not a valid identifier")},
};

TEST(TestWrapper, Failures) {
  for (const MacroCase& c : kFailures) EXPECT_TRUE(kst::testing::expands_as(c));
}

// Each wrapped function gives its own pair; a second expansion is unaffected by the first.
TEST(TestWrapper, ExpansionsAreIndependent) {
  // The failing expansion sits between two equal ones, so that anything it left behind would show
  // up in the third.
  kst::testing::Outcome first = kst::testing::run_macro("test", "", "async fn a() {}");
  kst::testing::Outcome failed = kst::testing::run_macro("test", "", "fn b() {}");
  kst::testing::Outcome again = kst::testing::run_macro("test", "", "async fn a() {}");
  // ASSERT ends the test here if either run failed, so the texts below are compared just for
  // successful expansions.
  ASSERT_TRUE(first.ok && again.ok);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(first.display, again.display);
}

}  // namespace
