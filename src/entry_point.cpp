// `#[kestrelon::main(...)]`: turns the user's `async fn main` into `amain` and
// generates the real `fn main`, which opens the framework window with a title
// (`Window::new`) or a configuration (`Window::from_config`) and runs `amain`
// in it.
#include <optional>
#include <string>

#include "lib.h"

namespace kst {
namespace {

// The generated entry point: visibility, framework path, constructor,
// constructor argument, future.
constexpr std::string_view kEntryTemplate =
    "\n    {} fn main() {{\n        {}::Window::{}({}, {});\n    }}\n    ";

// The future of a main that returns a result: an error is logged, then the
// process exits with status 1, as Rust's own `fn main() -> Result` does.
constexpr std::string_view kResultFutureTemplate =
    "async {{\n                if let Err(err) = amain().await {{\n"
    "                    {}::logging::error!(\"Error: {{:?}}\", err);\n"
    "                    #[cfg(not(target_arch = \"wasm32\"))] ::std::process::exit(1);\n"
    "                }}\n            }}";

constexpr std::string_view kDefaultFrameworkPath = "kestrelon";

struct WindowCall {
  std::string_view constructor;  // "new" or "from_config"
  std::string argument;          // source text of the constructor's first argument
};

// Reads one option attribute, `kestrelon(KEY = "VALUE")`, whose name the cursor
// has just passed; gives the framework path when KEY is `crate_rename`.
std::optional<std::string> read_option(Cursor& attribute) {
  Group options = take_group(attribute, "`(...)` after `kestrelon`");
  Cursor option = options.stream().cursor();
  TokenTree key = take(option, "an option name inside `kestrelon(...)`");
  if (!option.next()) return std::nullopt;  // a key alone sets nothing
  auto value = next_literal_text(option);
  if (!value) {
    fail_expected({"a string literal as the value of `", key.to_string(), "`"}, option.peek());
  }
  if (key.to_string() != "crate_rename") return std::nullopt;
  return value;
}

// Consumes every leading outer attribute of the item; gives the framework
// path of the last `#[kestrelon(crate_rename = "...")]` among them.
std::optional<std::string> take_leading_attributes(Cursor& item) {
  std::optional<std::string> framework_path;
  while (auto next = item.peek()) {
    if (!next->is_punct()) break;
    expect_word(*next, "#");
    item.next();
    Group body = take_group(item, "an attribute `[...]` after `#`");
    Cursor attribute = body.stream().cursor();
    TokenTree name = take(attribute, "an attribute name inside `#[...]`");
    if (name.to_string() != "kestrelon") continue;
    if (auto path = read_option(attribute)) framework_path = std::move(path);
  }
  return framework_path;
}

// The window call chosen by the attribute's first argument token.
WindowCall parse_window_argument(const TokenStream& args) {
  Cursor cursor = args.cursor();
  auto first = cursor.next();
  if (!first) fail_exactly("No argument! Place function returned `Conf`");
  if (first->is_literal()) return {"new", std::string(first->to_string())};
  if (first->is_ident()) return {"from_config", format("{}()", {first->to_string()})};
  fail_exactly(format("Wrong argument: {}. Place function returned `Conf`", {first->debug()}));
}

}  // namespace

TokenStream main(TokenStream args, TokenStream item) {
  const kst_host* host = item.host();
  TokenStream rewritten = TokenStream::empty(host);
  Cursor cursor = item.cursor();
  std::optional<std::string> framework_path = take_leading_attributes(cursor);

  auto first = cursor.peek();
  if (!first) fail_expected("`async fn main`", first);
  bool is_pub = first->is_ident() && first->to_string() == "pub";
  if (is_pub) cursor.next();

  TokenTree async_word =
      take_ident(cursor, "`async`", "[kestrelon::main] is allowed only for async functions");
  expect_word(async_word, "async");
  rewritten.push(async_word);

  TokenTree fn_word = take_ident(cursor, "`fn`", "[kestrelon::main] is allowed only for functions");
  expect_word(fn_word, "fn");
  rewritten.push(fn_word);

  TokenTree name = take_ident(cursor, "`main`", "[kestrelon::main] expecting main function");
  expect_word(name, "main");
  rewritten.push(replacement_ident("amain", name));

  rewritten.push(take(cursor, "the parameter list of `main`"));
  TokenTree after_parameters = take(cursor, "the body of `main`");
  bool returns = is_punct(after_parameters, '-');
  rewritten.push(after_parameters);
  rewritten.push_rest(cursor);

  WindowCall window = parse_window_argument(args);
  std::string_view path = framework_path ? *framework_path : kDefaultFrameworkPath;
  if (framework_path) {
    if (auto error = lex_check(path)) {
      fail("the `crate_rename` value `" + *framework_path + "` is not a path: " + error->message);
    }
  }
  std::string future = returns ? format(kResultFutureTemplate, {path}) : "amain()";
  std::string entry = format(
      kEntryTemplate, {is_pub ? "pub" : "", path, window.constructor, window.argument, future});

  TokenStream output = parse_generated(host, entry);
  output.push(rewritten);
  return output;
}

}  // namespace kst
