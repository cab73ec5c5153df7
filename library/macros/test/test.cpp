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

#include "library/macros/test/test_templates.def"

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

  bool unit = signature.returns == Returns::Unit;
  ParsedTemplates templates(host,
                            {unit ? &Wrapper::text : &ResultWrapper::text, &RenamedTest::text});
  TokenStream output =
      unit ? templates.fill<Wrapper>(Hole<Wrapper::attributes>{test_attributes},
                                     Hole<Wrapper::name>{start.name},
                                     Hole<Wrapper::async_name>{async_name.called})
           : templates.fill<ResultWrapper>(Hole<ResultWrapper::attributes>{test_attributes},
                                           Hole<ResultWrapper::name>{start.name},
                                           Hole<ResultWrapper::return_type>{signature.return_type},
                                           Hole<ResultWrapper::async_name>{async_name.called});
  templates.fill<RenamedTest>(output, Hole<RenamedTest::attributes>{async_attributes},
                              Hole<RenamedTest::function>{function});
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
  return ParsedTemplates(host, {&TestAfterFailure::text})
      .fill<TestAfterFailure>(Hole<TestAfterFailure::attributes>{attributes},
                              Hole<TestAfterFailure::function>{Tokens::taken(function)});
}

}  // namespace kst
