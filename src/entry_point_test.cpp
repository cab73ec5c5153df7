/*
 * Checks the `main` attribute macro by giving it argument text and function text and comparing the
 * generated entry point, followed by the renamed `amain`, with the expected tokens. Three tables
 * vary one part at a time: the attribute's argument, the option attributes above the function, and
 * the function itself. `TITLE_ENTRY` and `RESULT_FUTURE` hold the expected text that many rows
 * share, so a change to the macro's templates has to be repeated in them. The last test drives the
 * standalone host directly, because it looks at the span of a token and not at its text.
 */
#include <gtest/gtest.h>

#include "../host/standalone/harness.h"
#include "../host/token.h"

namespace {

using kst::testing::failure;
using kst::testing::MacroCase;
using kst::testing::output;

// What the entry point becomes for a title window and a plain main.
#define TITLE_ENTRY "fn main() { kestrelon::Window::new(\"Hello\", amain()); }"

// The future of a main that returns a result, under framework path PATH.
#define RESULT_FUTURE(PATH)                        \
  "async { if let Err(err) = amain().await {" PATH \
  "::logging::error!(\"Error: {:?}\", err); "      \
  "#[cfg(not(target_arch = \"wasm32\"))] ::std::process::exit(1); } }"

// The first token of the argument alone chooses the window call. A literal is copied as written,
// quotes and escapes included, into `Window::new`; an identifier gets `()` appended and goes to
// `Window::from_config`, so `window_conf` becomes `window_conf()`. `-1` fails because its first
// token is the minus sign and not a number, and the message quotes that token's debug text with
// bytes 0..1. In `("Hello")` the group covers bytes 0..9 and the quoted literal inside it 1..8.
// These failures carry no macro prefix.
const MacroCase kArguments[] = {
    {"title", "main", "\"Hello\"", "async fn main() {}", output(TITLE_ENTRY "async fn amain() {}")},
    {"escaped title keeps its escapes", "main", R"("Hi \"you\"\n")", "async fn main() {}",
     output(
         R"(fn main() { kestrelon::Window::new("Hi \"you\"\n", amain()); } async fn amain() {})")},
    {"raw string and other literals are titles too", "main", "r#\"raw\"#", "async fn main() {}",
     output("fn main() { kestrelon::Window::new(r#\"raw\"#, amain()); } async fn amain() {}")},
    {"config function", "main", "window_conf", "async fn main() {}",
     output("fn main() { kestrelon::Window::from_config(window_conf(), amain()); }"
            "async fn amain() {}")},
    {"tokens after the title are ignored", "main", "\"Hello\", window_conf", "async fn main() {}",
     output(TITLE_ENTRY "async fn amain() {}")},
    {"a path counts by its first identifier", "main", "conf::window", "async fn main() {}",
     output("fn main() { kestrelon::Window::from_config(conf(), amain()); } async fn amain() {}")},
    {"punctuation", "main", "-1", "async fn main() {}",
     failure("Wrong argument: Punct { ch: '-', spacing: Alone, span: #0 bytes(0..1) }. "
             "Place function returned `Conf`")},
    {"group", "main", "(\"Hello\")", "async fn main() {}",
     failure(
         "Wrong argument: Group { delimiter: Parenthesis, stream: TokenStream [Literal { kind: "
         "Str, symbol: \"Hello\", suffix: None, span: #0 bytes(1..8) }], span: #0 bytes(0..9) }. "
         "Place function returned `Conf`")},
    {"none", "main", "", "async fn main() {}",
     failure("No argument! Place function returned `Conf`")},
};

// Each row expands on its own, with a plain function as the item, so a difference here comes from
// how the argument is read.
TEST(EntryPoint, ArgumentForms) {
  for (const MacroCase& c : kArguments) EXPECT_TRUE(kst::testing::expands_as(c));
}

// Option attributes are read as a key, one token of separator that is skipped unseen, and a
// literal; this is why `:` works as well as `=`. A key with nothing after it returns early, before
// a value is demanded. A later `crate_rename` overwrites an earlier one, so `second` wins over
// `first`. Attributes in front of the function are consumed without being copied, hence none of
// them appears in the output. In the value `engine(` the bracket is the seventh character, which
// gives the position 1:7.
const MacroCase kOptions[] = {
    {"crate_rename sets the framework path", "main", "\"Hello\"",
     "#[kestrelon(crate_rename = \"engine\")] async fn main() {}",
     output("fn main() { engine::Window::new(\"Hello\", amain()); } async fn amain() {}")},
    {"the separator is not examined", "main", "\"Hello\"",
     "#[kestrelon(crate_rename: \"engine\")] async fn main() {}",
     output("fn main() { engine::Window::new(\"Hello\", amain()); } async fn amain() {}")},
    {"a longer path", "main", "\"Hello\"",
     "#[kestrelon(crate_rename = \"engine::gfx\")] async fn main() -> Result<(), E> {}",
     output("fn main() { engine::gfx::Window::new(\"Hello\", " RESULT_FUTURE(
         "engine::gfx") "); }"
                        "async fn amain() -> Result<(), E> {}")},
    {"the key alone sets nothing", "main", "\"Hello\"",
     "#[kestrelon(crate_rename)] async fn main() {}", output(TITLE_ENTRY "async fn amain() {}")},
    {"another key sets nothing", "main", "\"Hello\"",
     "#[kestrelon(other = \"engine\")] async fn main() {}",
     output(TITLE_ENTRY "async fn amain() {}")},
    {"the later option wins", "main", "\"Hello\"",
     "#[kestrelon(crate_rename = \"first\")] #[kestrelon(crate_rename = \"second\")] async fn "
     "main() {}",
     output("fn main() { second::Window::new(\"Hello\", amain()); } async fn amain() {}")},
    {"tokens after the value are ignored", "main", "\"Hello\"",
     "#[kestrelon(crate_rename = \"engine\", more) trailing] async fn main() {}",
     output("fn main() { engine::Window::new(\"Hello\", amain()); } async fn amain() {}")},
    {"doc comments and other attributes are dropped", "main", "\"Hello\"",
     "/// Docs.\n#[allow(unused)] #[inline] async fn main() {}",
     output(TITLE_ENTRY "async fn amain() {}")},
    {"a value that is not a literal", "main", "\"Hello\"",
     "#[kestrelon(crate_rename = engine)] async fn main() {}",
     failure("[kestrelon::main] expected a string literal as the value of `crate_rename`, found "
             "`engine`")},
    {"no value after the separator", "main", "\"Hello\"",
     "#[kestrelon(crate_rename =)] async fn main() {}",
     failure("[kestrelon::main] unexpected end of input, expected a string literal as the value of "
             "`crate_rename`")},
    {"a bare option attribute", "main", "\"Hello\"", "#[kestrelon] async fn main() {}",
     failure("[kestrelon::main] unexpected end of input, expected `(...)` after `kestrelon`")},
    {"a path beginning with kestrelon", "main", "\"Hello\"",
     "#[kestrelon::main(\"Again\")] async fn main() {}",
     failure("[kestrelon::main] expected `(...)` after `kestrelon`, found `:`")},
    {"an empty option group", "main", "\"Hello\"", "#[kestrelon()] async fn main() {}",
     failure("[kestrelon::main] unexpected end of input, expected an option name inside "
             "`kestrelon(...)`")},
    {"an empty attribute", "main", "\"Hello\"", "#[] async fn main() {}",
     failure(
         "[kestrelon::main] unexpected end of input, expected an attribute name inside `#[...]`")},
    {"an inner attribute", "main", "\"Hello\"", "#![allow(unused)] async fn main() {}",
     failure("[kestrelon::main] expected an attribute `[...]` after `#`, found `!`")},
    {"a leading punctuation that is not #", "main", "\"Hello\"", "+ async fn main() {}",
     failure("[kestrelon::main] expected `#`, found `+`")},
    {"a crate_rename value that does not lex", "main", "\"Hello\"",
     "#[kestrelon(crate_rename = \"engine(\")] async fn main() {}",
     failure("[kestrelon::main] the `crate_rename` value `engine(` is not a path: unclosed "
             "delimiter `(` at 1:7")},
};

// All rows share the title `"Hello"`, so the framework path is what varies in the successful ones.
// With a result type that path must appear twice, before `::Window` and before `::logging`.
TEST(EntryPoint, OptionAttributes) {
  for (const MacroCase& c : kOptions) EXPECT_TRUE(kst::testing::expands_as(c));
}

// The function is read strictly in order: an optional `pub`, `async`, `fn`, `main`, one tree for
// the parameters, and the tree after them. That last tree decides the future: a `-` selects the
// logging one, so even `-> ()` gets it. A wrong word and a wrong kind of token fail differently:
// `fn main` reports `fn` in place of `async`, while `pub(crate) async` meets a group after `pub`
// and gets the sentence about async functions. The function is read before the argument, so with
// both at fault the function is reported.
const MacroCase kFunctions[] = {
    {"pub goes to the entry point only", "main", "\"Hello\"", "pub async fn main() {}",
     output("pub " TITLE_ENTRY "async fn amain() {}")},
    {"a return type gives the logging future", "main", "window_conf",
     "pub async fn main() -> Result<(), String> { Ok(()) }",
     output("pub fn main() { kestrelon::Window::from_config(window_conf(), " RESULT_FUTURE(
         "kestrelon") "); }"
                      "async fn amain() -> Result<(), String> { Ok(()) }")},
    {"-> () is a return type too", "main", "\"Hello\"", "async fn main() -> () {}",
     output("fn main() { kestrelon::Window::new(\"Hello\", " RESULT_FUTURE(
         "kestrelon") "); }"
                      "async fn amain() -> () {}")},
    {"generics after the name hide the return type", "main", "\"Hello\"",
     "async fn main<T>() -> T where T: Default { T::default() }",
     output(TITLE_ENTRY "async fn amain<T>() -> T where T: Default { T::default() }")},
    {"parameters are copied, the call has none", "main", "\"Hello\"", "async fn main(x: u32) {}",
     output(TITLE_ENTRY "async fn amain(x: u32) {}")},
    {"not async", "main", "\"Hello\"", "fn main() {}",
     failure("[kestrelon::main] expected `async`, found `fn`")},
    {"restricted visibility", "main", "\"Hello\"", "pub(crate) async fn main() {}",
     failure("[kestrelon::main] is allowed only for async functions")},
    {"unsafe", "main", "\"Hello\"", "async unsafe fn main() {}",
     failure("[kestrelon::main] expected `fn`, found `unsafe`")},
    {"async not followed by fn", "main", "\"Hello\"", "async { }",
     failure("[kestrelon::main] is allowed only for functions")},
    {"another name", "main", "\"Hello\"", "async fn start() {}",
     failure("[kestrelon::main] expected `main`, found `start`")},
    {"no name", "main", "\"Hello\"", "async fn () {}",
     failure("[kestrelon::main] expecting main function")},
    {"an empty item", "main", "\"Hello\"", "",
     failure("[kestrelon::main] unexpected end of input, expected `async fn main`")},
    {"nothing after async", "main", "\"Hello\"", "pub async",
     failure("[kestrelon::main] unexpected end of input, expected `fn`")},
    {"nothing after the name", "main", "\"Hello\"", "async fn main",
     failure("[kestrelon::main] unexpected end of input, expected the parameter list of `main`")},
    {"nothing after the parameters", "main", "\"Hello\"", "async fn main()",
     failure("[kestrelon::main] unexpected end of input, expected the body of `main`")},
    {"a malformed function is reported before a missing argument", "main", "", "fn main() {}",
     failure("[kestrelon::main] expected `async`, found `fn`")},
};

// `pub` rows show that visibility moves to the generated `main`; `amain` is private in every
// expected output.
TEST(EntryPoint, Functions) {
  for (const MacroCase& c : kFunctions) EXPECT_TRUE(kst::testing::expands_as(c));
}

// `amain` takes the place of the user's `main` and carries its span, so that
// errors inside the function point at the user's code.
TEST(EntryPoint, AmainCarriesTheSpanOfMain) {
  // Declared first and so destroyed last: the input handles and the expansion's output are all
  // used with this host and its table.
  kst::standalone::Host host;
  std::string error;
  kst_handle args = host.parse("\"Hello\"", error);
  // `async fn ` fills bytes 0..9 and `main` the four after it. Changing this text means changing
  // the range that is searched for at the end.
  kst_handle item = host.parse("async fn main() {}", error);  // `main` is bytes 9..13
  // The order matters: the macro takes the first handle as the attribute's arguments and the
  // second as the item.
  auto expansion = host.expand(*kst::standalone::find_macro("main"), {args, item});
  // This one is fatal, since the output read below has a meaning only after a successful
  // expansion.
  ASSERT_TRUE(expansion.ok()) << expansion.failure;
  // Stays empty if no such token turns up, and the final check then fails instead of passing
  // unnoticed.
  std::string amain;
  kst::Cursor cursor = kst::TokenStream(host.table(), expansion.output).cursor();
  // Walks the top level only. The `amain` of the generated call sits inside the braces of `fn
  // main`, which count as one tree here, so the match is the renamed function itself.
  while (auto tree = cursor.next()) {
    // The debug text is kept because it includes the span, which the plain text does not.
    if (tree->to_string() == "amain") amain = std::string(tree->debug());
  }
  EXPECT_NE(amain.find("bytes(9..13)"), std::string::npos) << amain;
}

}  // namespace
