// `#[kestrelon::main(...)]`: turns the user's `async fn main` into `amain` and
// generates the real `fn main`, which opens the framework window with a title
// (`Window::new`) or a configuration (`Window::from_config`) and runs `amain`
// in it.

#include "library/macros/main/main_arguments.h"
#include "library/macros/shared/excerpt.h"
#include "library/macros/shared/function.h"
#include "library/macros/shared/macros.h"
#include "library/macros/shared/template.h"

namespace kst {
namespace {

// The generated entry point: `$path` is the framework's path, `$constructor`
// and `$argument` make the window, `$future` is what runs in it. The names
// that the templates write are paths from a crate's root, which mean the same
// whatever the user's imports shadow, and in a `#![no_implicit_prelude]` crate.
constexpr Template kEntry(
    "$attributes $visibility fn main() { $path::Window:: $constructor($argument, $future); }");

// What runs in the window: `$amain`, the user's function, called.
constexpr Template kFuture("$amain()");

// What runs in the window for a main that never returns (`-> !`): the user's
// function awaited in a block whose output is `()`, as the window's is.
constexpr Template kNeverFuture("async { $amain().await; }");

// What runs in the window for a main that returns a result: an error is
// logged, then the process exits with status 1, as Rust's own `fn main() ->
// Result` does. `$error` is the pattern `Err(err)`.
constexpr Template kResultFuture(
    "async {"
    "  if let $error = $amain().await {"
    "    $path::logging::error!(\"Error: {:?}\", err);"
    "    #[cfg(not(target_arch = \"wasm32\"))] ::std::process::exit(1);"
    "  }"
    "}");

// What runs in the window for a deprecated main (`#[deprecated]`): `$future`
// where `deprecated` is allowed, as the generated call is no use of the
// deprecated function that a user would be warned of.
constexpr Template kDeprecatedFuture("{ #[allow(deprecated)] let future = $future; future }");

// The user's function, renamed. `async` is the attribute's requirement, not
// the user's choice, so clippy's advice to drop an `async` without `.await`
// would only break the build.
constexpr Template kRenamedMain("$attributes #[allow(clippy::unused_async)] $function");

// What stands for the user's item when the expansion fails, so that the
// failure's error stays the only one. A function stays as a function (an
// `async fn main` under its new name, where an empty `fn main` stands for
// it, so that the compiler finds a `main` and none that is async). Beside
// any other item stands a `main` that a glob import brings: a crate that has
// no `main` of its own finds this one, and one that has, `async fn start`
// beside its `fn main`, finds its own, which a glob import gives way to (an
// imported `main` is rustc's from 1.79 on; before, a crate without a `main`
// gets rustc's E0658 for it). Its module is named after the item, so that
// two failed items of one scope bring theirs apart.
constexpr Template kKeptFunction("$attributes #[allow(dead_code)] $function");
constexpr Template kEmptyMain("$config #[allow(dead_code)] fn main() {}");
constexpr Template kImportedMain(
    "$config #[allow(dead_code)] mod $module { pub fn main() {} }"
    "$config #[allow(unused_imports)] use $module::*;");

constexpr Text kDefaultFrameworkPath = "::kestrelon";

constexpr FunctionMessages kMainMessages = {
    "[kestrelon::main] is allowed only for async functions",
    "[kestrelon::main] is allowed only for functions",
    "[kestrelon::main] expecting main function",
};

// `::core::result::Result::Err(err)`, the pattern that meets the user's
// return type, where that type is written: it begins at the type's first
// token and ends at its last, so that a type that is no result gets rustc's
// own type error at the type, not at the attribute.
TokenStream error_pattern(const kst_host* host, const TreeList& return_type) {
  TokenStream pattern =
      TokenStream::parse_valid(host, "::core::result::Result::Err", return_type[0].span());
  pattern.push(Group::make(Delimiter::Parenthesis, TokenStream::parse_valid(host, "err"),
                           return_type[return_type.size() - 1].span()));
  return pattern;
}

// Where each of the user's attributes goes: documentation onto the generated
// `fn main`, which stands for the function; configuration and lint levels
// onto both, so that a configured-out main leaves nothing behind and a lint
// level still covers the body; everything else onto the user's function.
struct Attributes {
  TokenStream entry;
  TokenStream function;
};

}  // namespace

TokenStream main(TokenStream args, TokenStream item) {
  const kst_host* host = item.host();
  Cursor cursor = item.cursor();
  Attributes placed{TokenStream::empty(host), TokenStream::empty(host)};
  Optional<TokenStream> framework_path;
  bool deprecated = false;
  while (auto attribute = next_attribute(cursor, true)) {
    if (!attribute->name) {
      fail_expected("an attribute name inside `#[...]`", none, attribute->body->span());
    }
    switch (attribute->kind) {
      case AttributeKind::Option:
        if (auto path = read_option(*attribute)) framework_path = move(path);
        break;
      case AttributeKind::Macro:
        refuse_second_macro(*attribute);
      case AttributeKind::Doc:
        attribute->push_to(placed.entry);
        break;
      case AttributeKind::Config:
      case AttributeKind::Lint:
        attribute->push_to(placed.entry);
        attribute->push_to(placed.function);
        break;
      default:
        deprecated = deprecated || is_word(attribute->name, "deprecated");
        attribute->push_to(placed.function);
    }
  }

  auto first = cursor.peek();
  if (!first) fail_expected("`async fn main`", first, cursor.end_span());
  Optional<TokenTree> visibility;
  if (is_word(first, "pub")) visibility = cursor.next();

  FunctionStart start = read_function_start(cursor, kMainMessages);
  expect_word(start.name, "main");
  NewName amain = new_name("amain", start.name);
  Signature signature = read_signature(cursor, start.name);

  Window window = parse_window_argument(args);
  TokenStream path =
      framework_path ? *framework_path : TokenStream::parse_valid(host, kDefaultFrameworkPath);

  TreeList function = renamed_function(start, amain.defined, signature);

  const Template* future = &kFuture;
  Optional<TokenStream> error;
  if (signature.returns == Returns::Never) future = &kNeverFuture;
  if (signature.returns == Returns::Value) {
    future = &kResultFuture;
    error = error_pattern(host, signature.return_type);
  }
  List<ParsedTemplate> templates =
      deprecated ? parse_templates(host, {&kEntry, future, &kRenamedMain, &kDeprecatedFuture})
                 : parse_templates(host, {&kEntry, future, &kRenamedMain});
  TokenStream run = templates[1].fill({
      {"error", error ? Tokens::taken(*error) : Tokens()},
      {"amain", amain.called},
      {"path", path},
  });
  if (deprecated) run = templates[3].fill({{"future", Tokens::taken(run)}});
  TokenStream output = templates[0].fill({
      {"attributes", placed.entry},
      {"visibility", visibility ? Tokens(*visibility) : Tokens()},
      {"path", path},
      {"constructor", window.constructor},
      {"argument", window.argument},
      {"future", Tokens::taken(run)},
  });
  templates[2].fill(output, {{"attributes", placed.function}, {"function", function}});
  return output;
}

TokenStream main_after_failure(TokenStream item) {
  const kst_host* host = item.host();
  Cursor cursor = item.cursor();
  TokenStream kept = TokenStream::empty(host);
  TokenStream config = TokenStream::empty(host);
  while (auto attribute = next_attribute(cursor, false)) {
    // An option is only an attribute to the macro, and a second macro is the
    // mistake reported.
    if (attribute->kind == AttributeKind::Option || attribute->kind == AttributeKind::Macro)
      continue;
    attribute->push_to(kept);
    if (attribute->kind == AttributeKind::Config) attribute->push_to(config);
  }
  if (fails_again(cursor)) return TokenStream::empty(host);
  ItemShape shape = shape_of(cursor);
  bool main = is_word(shape.name, "main");
  TokenStream function = TokenStream::empty(host);
  if (shape.function && shape.async && main) {
    copy_renaming_function(cursor, "amain", function);
  } else {
    cursor.take_rest(function);
  }
  // A `fn main` stands as it is.
  if (shape.function && main && !shape.async) {
    kept.push(function);
    return kept;
  }
  List<ParsedTemplate> templates =
      parse_templates(host, {&kKeptFunction, main ? &kEmptyMain : &kImportedMain});
  TokenStream output = kept;
  if (shape.function) {
    output = templates[0].fill({{"attributes", kept}, {"function", Tokens::taken(function)}});
  } else {
    output.push(function);
  }
  if (main) {
    templates[1].fill(output, {{"config", config}});
    return output;
  }
  String module("__kestrelon_main");
  if (shape.function && shape.name && shape.name->is_ident()) {
    module.append("_").append(unraw(text_of(*shape.name)));
  }
  templates[1].fill(output,
                    {{"config", config}, {"module", Ident::make(host, module, Span::call_site())}});
  return output;
}

}  // namespace kst
