// `#[kestrelon::test]`: keeps the user's `async fn NAME` as `NAME_async` and
// generates a `#[test] fn NAME` that takes the framework's process-wide test
// lock and runs `NAME_async` in a window titled "test". Wrapped tests thus run
// one at a time, however many threads the test runner uses.
#include <optional>
#include <string>

#include "lib.h"

namespace kst {
namespace {

// The generated test function; `{}` and `{0}` are the test name.
constexpr std::string_view kWrapperTemplate =
    "\n    #[test]\n    fn {}() {{\n        let _lock = unsafe {{\n"
    "          let mutex = kestrelon::test::ONCE.call_once(|| {{\n"
    "            kestrelon::test::MUTEX = Some(std::sync::Mutex::new(()));\n"
    "          }});\n"
    "          kestrelon::test::MUTEX.as_mut().unwrap().lock()\n"
    "        }};\n"
    "        kestrelon::Window::new(\"test\", {0}_async());\n    }}\n    ";

// The async function exists only where its test does: outside test builds a
// `#[test]` function vanishes, and the function it runs would be dead code.
constexpr std::string_view kTestOnly = "#[cfg(test)]";

// Where a user's attribute goes. Configuration goes onto both functions, so
// that a test configured out leaves nothing behind, and so do lint levels, so
// that they still cover the body. An expectation goes onto the async function
// alone: the body is there, and on the test function it would go unfulfilled.
// Everything else belongs to the test.
enum class Placement { Test, Both, AsyncFunction };

constexpr std::string_view kOnBoth[] = {"cfg", "cfg_attr", "allow", "warn", "deny", "forbid"};

Placement placement_of(const Group& attribute) {
  auto name = attribute.stream().cursor().next();
  if (!name) return Placement::Test;
  std::string_view text = name->to_string();
  if (text == "expect") return Placement::AsyncFunction;
  for (std::string_view shared : kOnBoth) {
    if (text == shared) return Placement::Both;
  }
  return Placement::Test;
}

}  // namespace

TokenStream test(TokenStream, TokenStream item) {
  const kst_host* host = item.host();
  std::optional<TokenStream> test_attributes;  // made at the first attribute
  TokenStream rewritten = TokenStream::empty(host);
  Cursor cursor = item.cursor();

  while (auto next = cursor.peek()) {
    if (!next->is_punct()) break;
    expect_word(*next, "#");
    cursor.next();
    auto body = next_group(cursor);
    if (!body) continue;  // a `#` alone carries nothing
    Placement placement = placement_of(*body);
    if (placement != Placement::AsyncFunction) {
      if (!test_attributes) test_attributes = TokenStream::empty(host);
      test_attributes->push(*next);
      test_attributes->push(*body);
    }
    if (placement != Placement::Test) {
      rewritten.push(*next);
      rewritten.push(*body);
    }
  }

  TokenTree async_word =
      take_ident(cursor, "`async`", "[kestrelon::test] is allowed only for async functions");
  expect_word(async_word, "async");
  rewritten.push(async_word);

  TokenTree fn_word = take_ident(cursor, "`fn`", "[kestrelon::test] is allowed only for functions");
  expect_word(fn_word, "fn");
  rewritten.push(fn_word);

  TokenTree name =
      take_ident(cursor, "the test's name", "[kestrelon::test] expecting main function");
  std::string test_name(name.to_string());
  rewritten.push(replacement_ident(format("{}_async", {test_name}), name));
  rewritten.push(take(cursor, {"the parameter list of `", test_name, "`"}));
  rewritten.push_rest(cursor);

  // The user's attributes go right after the template's own `#[test]`; the
  // async function follows its `#[cfg(test)]`.
  std::string generated = format(kWrapperTemplate, {test_name});
  generated += kTestOnly;
  TokenStream generated_trees = parse_generated(host, generated);
  if (!test_attributes) {
    // Nothing goes in between: the wrapper stays whole, which spares the
    // host splitting it into trees.
    generated_trees.push(rewritten);
    return generated_trees;
  }
  Cursor wrapper = generated_trees.cursor();
  TokenStream output = TokenStream::empty(host);
  output.push(take(wrapper, "`#` of `#[test]`"));
  output.push(take(wrapper, "`[test]`"));
  output.push(*test_attributes);
  output.push_rest(wrapper);
  output.push(rewritten);
  return output;
}

}  // namespace kst
