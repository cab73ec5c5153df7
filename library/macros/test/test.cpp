// `#[kestrelon::test]`: keeps the user's `async fn NAME` as `NAME_async` and
// generates a `#[test] fn NAME` that takes the framework's process-wide test
// lock and runs `NAME_async` in a window titled "test". Wrapped tests thus run
// one at a time, however many threads the test runner uses.
#include "library/macros/shared/excerpt.h"
#include "library/macros/shared/function.h"
#include "library/macros/shared/macros.h"
#include "library/macros/shared/template.h"

namespace kst {
namespace {

// The lock that every wrapped test holds for its whole run. The names that the
// templates write are paths from a crate's root, which mean the same whatever
// the user's imports shadow, and in a `#![no_implicit_prelude]` crate.
#define KST_TEST_LOCK                                                                         \
  "let _lock = unsafe {"                                                                      \
  "  let mutex = ::kestrelon::test::ONCE.call_once(|| {"                                      \
  "    ::kestrelon::test::MUTEX = ::core::option::Option::Some(::std::sync::Mutex::new(()));" \
  "  });"                                                                                     \
  "  ::kestrelon::test::MUTEX.as_mut().unwrap().lock()"                                       \
  "};"

// The harness's test attribute, by its path: `#[test]` would mean the
// framework's own attribute where the user's imports bring it (a glob import
// of the framework, or `use kestrelon::test;` to write `#[test] async fn`).
#define KST_TEST_ATTRIBUTE "#[::core::prelude::v1::test]"

// The generated test: `$name` is the test's name, `$async_name` the user's
// function under its new name.
constexpr Template kWrapper(KST_TEST_ATTRIBUTE
                            " $attributes fn $name() {" KST_TEST_LOCK
                            "  ::kestrelon::Window::new(\"test\", $async_name());"
                            "}");

// The generated test of a function that returns a result: the test returns
// what the function returned, so that an error fails the test, as with
// `#[test]` itself.
constexpr Template kResultWrapper(
    KST_TEST_ATTRIBUTE
    " $attributes fn $name() -> $return_type {" KST_TEST_LOCK
    "  let result = ::std::rc::Rc::new(::std::cell::Cell::new(::core::option::Option::None));"
    "  let slot = ::core::clone::Clone::clone(&result);"
    "  ::kestrelon::Window::new(\"test\", async move {"
    "    slot.set(::core::option::Option::Some($async_name().await));"
    "  });"
    "  result.take().expect(\"the test's window closed before the test ended\")"
    "}");

#undef KST_TEST_LOCK
#undef KST_TEST_ATTRIBUTE

// The user's function, renamed. It exists only where its test does: outside
// test builds a `#[test]` function vanishes, and the function it runs would be
// dead code. `async` is the attribute's requirement, not the user's choice, so
// clippy's advice to drop an `async` without `.await` would only break the
// build.
constexpr Template kRenamedTest(
    "#[cfg(test)] $attributes #[allow(clippy::unused_async)] $function");

// What stands for the user's function when the expansion fails: the function
// as written, as a plain function.
constexpr Template kTestAfterFailure("$attributes #[allow(dead_code)] $function");

constexpr FunctionMessages kTestMessages = {
    "[kestrelon::test] is allowed only for async functions",
    "[kestrelon::test] is allowed only for functions",
    "[kestrelon::test] expecting main function",
};

}  // namespace

TokenStream test(TokenStream, TokenStream item) {
  const kst_host* host = item.host();
  Cursor cursor = item.cursor();
  // Where a user's attribute goes. Configuration goes onto both functions, so
  // that a test configured out leaves nothing behind, and so do lint levels,
  // so that they still cover the body. An expectation goes onto the async
  // function alone: the body is there, and on the test function it would go
  // unfulfilled. `#[test]` is the template's own. Everything else belongs to
  // the test.
  TokenStream test_attributes = TokenStream::empty(host);
  TokenStream async_attributes = TokenStream::empty(host);
  while (auto attribute = next_attribute(cursor, false)) {
    switch (attribute->kind) {
      case AttributeKind::Test:
        break;
      case AttributeKind::Macro:
        refuse_second_macro(*attribute);
      case AttributeKind::Expect:
        attribute->push_to(async_attributes);
        break;
      case AttributeKind::Config:
      case AttributeKind::Lint:
        attribute->push_to(test_attributes);
        attribute->push_to(async_attributes);
        break;
      default:
        attribute->push_to(test_attributes);
    }
  }

  FunctionStart start = read_function_start(cursor, kTestMessages);
  NewName async_name = new_name(joined({text_of(start.name), "_async"}), start.name);
  Signature signature = read_signature(cursor, start.name);

  TreeList function = renamed_function(start, async_name.defined, signature);

  List<ParsedTemplate> templates = parse_templates(
      host, {signature.returns == Returns::Unit ? &kWrapper : &kResultWrapper, &kRenamedTest});
  TokenStream output = templates[0].fill({
      {"attributes", test_attributes},
      {"name", start.name},
      {"return_type", signature.return_type},
      {"async_name", async_name.called},
  });
  templates[1].fill(output, {{"attributes", async_attributes}, {"function", function}});
  return output;
}

TokenStream test_after_failure(TokenStream item) {
  const kst_host* host = item.host();
  Cursor cursor = item.cursor();
  TokenStream attributes = TokenStream::empty(host);
  while (auto attribute = next_attribute(cursor, false)) {
    // `#[test]` on the function as written would be a second error, an option
    // would be an unknown attribute, and a second macro is the mistake
    // reported.
    bool dropped = attribute->kind == AttributeKind::Test ||
                   attribute->kind == AttributeKind::Option ||
                   attribute->kind == AttributeKind::Macro;
    if (!dropped) attribute->push_to(attributes);
  }
  if (fails_again(cursor)) return TokenStream::empty(host);
  TokenStream function = TokenStream::empty(host);
  cursor.take_rest(function);
  return ParsedTemplate(host, kTestAfterFailure)
      .fill({{"attributes", attributes}, {"function", Tokens::taken(function)}});
}

}  // namespace kst
