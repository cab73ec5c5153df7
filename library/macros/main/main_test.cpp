/*
 * Expands `#[kestrelon::main(...)]` on small items and compares the result with the expected
 * tokens, or with the expected error, its place and the code left beside it. Four tables hold most
 * cases, split by what varies: the attribute's arguments, the options, the function, and the other
 * attributes. A row gives the case's name, the macro, its arguments and the item, then the outcome
 * built by `output` or `failure`, and a loop per table hands the rows to `expands_as`. The last
 * test drives the host itself, because it looks at the spans of single tokens in an expansion that
 * succeeds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/tokens/token.h"
#include "tests/harness/harness.h"

namespace {

using kst::testing::failure;
using kst::testing::MacroCase;
using kst::testing::output;

// What the entry point becomes for a title window and a plain main.
#define TITLE_ENTRY "fn main() { ::kestrelon::Window::new(\"Hello\", amain()); }"

// The user's function under its new name, up to its parameters.
#define AMAIN "#[allow(clippy::unused_async)] async fn amain"

// The future of a main that returns a result, under framework path PATH.
#define RESULT_FUTURE(PATH)                                                \
  "async { if let ::core::result::Result::Err(err) = amain().await {" PATH \
  "::logging::error!(\"Error: {:?}\", err); "                              \
  "#[cfg(not(target_arch = \"wasm32\"))] ::std::process::exit(1); } }"

// What stands for a failed expansion's `async fn main`.
#define AFTER_FAILURE(ATTRIBUTES, REST) \
  ATTRIBUTES "#[allow(dead_code)] async fn amain" REST " #[allow(dead_code)] fn main() {}"

// What stands beside a failed expansion's item of another name: a `main`
// brought by a glob import from the module MODULE.
#define IMPORTED_MAIN(MODULE)        \
  " #[allow(dead_code)] mod " MODULE \
  " { pub fn main() {} } "           \
  "#[allow(unused_imports)] use " MODULE "::*;"

// In `failure`, a place that begins with `args` is in the attribute's arguments, and an empty one
// is the call site or the end of the whole item. `parse_window_argument` chooses the form by how
// the arguments begin: a literal makes a title, a name or `::` starts a path, and the rest is a
// wrong argument. So `title = "x"` reads as the function `title` followed by a stray `=`, and
// `window_conf()` is refused because the macro adds the call's `()` itself. `-1` is two tokens,
// and the message shows the first, `-`.
const MacroCase kArguments[] = {
    {"title", "main", "\"Hello\"", "async fn main() {}", output(TITLE_ENTRY AMAIN "() {}")},
    {"escaped title keeps its escapes", "main", R"("Hi \"you\"\n")", "async fn main() {}",
     output(R"(fn main() { ::kestrelon::Window::new("Hi \"you\"\n", amain()); })" AMAIN "() {}")},
    {"raw string and other literals are titles too", "main", "r#\"raw\"#", "async fn main() {}",
     output("fn main() { ::kestrelon::Window::new(r#\"raw\"#, amain()); }" AMAIN "() {}")},
    {"config function", "main", "window_conf", "async fn main() {}",
     output("fn main() { ::kestrelon::Window::from_config(window_conf(), amain()); }" AMAIN
            "() {}")},
    {"a path names the config function", "main", "conf::window", "async fn main() {}",
     output("fn main() { ::kestrelon::Window::from_config(conf::window(), amain()); }" AMAIN
            "() {}")},
    {"a path from the crate root", "main", "::conf::window", "async fn main() {}",
     output("fn main() { ::kestrelon::Window::from_config(::conf::window(), amain()); }" AMAIN
            "() {}")},
    {"a path through crate, self and super", "main", "crate::a::self_::super_::f",
     "async fn main() {}",
     output("fn main() { ::kestrelon::Window::from_config(crate::a::self_::super_::f(), amain()); "
            "}" AMAIN "() {}")},
    {"tokens after the title", "main", "\"Hello\", window_conf", "async fn main() {}",
     failure("[kestrelon::main] unexpected `,` after the window's title \"Hello\"", "args ,",
             AFTER_FAILURE("", "() {}"))},
    {"a key and a value", "main", "title = \"x\"", "async fn main() {}",
     failure("[kestrelon::main] unexpected `=` after the configuration function `title`",
             "args =")},
    {"a call", "main", "window_conf()", "async fn main() {}",
     failure("[kestrelon::main] unexpected `()` after the configuration function `window_conf`",
             "args ()")},
    {"a path that ends in ::", "main", "conf::", "async fn main() {}",
     failure("[kestrelon::main] unexpected end of input, expected a name after `conf::`", "")},
    {"punctuation", "main", "-1", "async fn main() {}",
     failure("Wrong argument: Punct { ch: '-', spacing: Alone, span: #0 bytes(0..1) }. "
             "Place function returned `Conf`",
             "args -")},
    {"group", "main", "(\"Hello\")", "async fn main() {}",
     failure("Wrong argument: Group { delimiter: Parenthesis, stream: TokenStream [Literal { kind: "
             "Str, symbol: \"Hello\", suffix: N.... Place function returned `Conf`",
             "args (\"Hello\")")},
    {"none", "main", "", "async fn main() {}",
     failure("No argument! Place function returned `Conf`", "", AFTER_FAILURE("", "() {}"))},
};

TEST(EntryPoint, ArgumentForms) {
  // `EXPECT_TRUE` does not end the test, so one run reports each row that fails and not just the
  // first.
  for (const MacroCase& c : kArguments) EXPECT_TRUE(kst::testing::expands_as(c));
}

// `read_option` takes the key, skips one token whatever it is, and wants a literal next, so `:`
// does as well as `=`, and what follows the literal is not read. A key with nothing after it gives
// neither a path nor an error. The literal is asked for before the key is compared, so an unknown
// key followed by `=` needs one too. `main` lets a later path replace an earlier one: `first`,
// then `second`, gives `second`. Attributes are read before the function, so a bad option is
// reported ahead of a bad function.
const MacroCase kOptions[] = {
    {"crate_rename sets the framework path", "main", "\"Hello\"",
     "#[kestrelon(crate_rename = \"engine\")] async fn main() {}",
     output("fn main() { engine::Window::new(\"Hello\", amain()); }" AMAIN "() {}")},
    {"the separator is not examined", "main", "\"Hello\"",
     "#[kestrelon(crate_rename: \"engine\")] async fn main() {}",
     output("fn main() { engine::Window::new(\"Hello\", amain()); }" AMAIN "() {}")},
    {"a longer path", "main", "\"Hello\"",
     "#[kestrelon(crate_rename = \"::engine::gfx\")] async fn main() -> Result<(), E> {}",
     output("fn main() { ::engine::gfx::Window::new(\"Hello\", " RESULT_FUTURE(
         "::engine::gfx") "); }" AMAIN "() -> Result<(), E> {}")},
    {"the key alone sets nothing", "main", "\"Hello\"",
     "#[kestrelon(crate_rename)] async fn main() {}", output(TITLE_ENTRY AMAIN "() {}")},
    {"another key sets nothing", "main", "\"Hello\"",
     "#[kestrelon(other = \"engine\")] async fn main() {}", output(TITLE_ENTRY AMAIN "() {}")},
    {"the later option wins", "main", "\"Hello\"",
     "#[kestrelon(crate_rename = \"first\")] #[kestrelon(crate_rename = \"second\")] async fn "
     "main() {}",
     output("fn main() { second::Window::new(\"Hello\", amain()); }" AMAIN "() {}")},
    {"tokens after the value are ignored", "main", "\"Hello\"",
     "#[kestrelon(crate_rename = \"engine\", more) trailing] async fn main() {}",
     output("fn main() { engine::Window::new(\"Hello\", amain()); }" AMAIN "() {}")},
    {"a value that is not a literal", "main", "\"Hello\"",
     "#[kestrelon(crate_rename = engine)] async fn main() {}",
     failure("[kestrelon::main] expected a string literal as the value of `crate_rename`, found "
             "`engine`",
             "engine", AFTER_FAILURE("", "() {}"))},
    {"no value after the separator", "main", "\"Hello\"",
     "#[kestrelon(crate_rename =)] async fn main() {}",
     failure("[kestrelon::main] unexpected end of input, expected a string literal as the value of "
             "`crate_rename`",
             "(crate_rename =)")},
    {"a bare option attribute", "main", "\"Hello\"", "#[kestrelon] async fn main() {}",
     failure("[kestrelon::main] unexpected end of input, expected `(...)` after `kestrelon`",
             "[kestrelon]")},
    {"main twice", "main", "\"Hello\"", "#[kestrelon::main(\"Again\")] async fn main() {}",
     failure("[kestrelon::main] a function takes one attribute of this crate, found "
             "`#[kestrelon::main]` too",
             "kestrelon")},
    {"test under main", "main", "\"Hello\"", "#[kestrelon::test] async fn main() {}",
     failure("[kestrelon::main] a function takes one attribute of this crate, found "
             "`#[kestrelon::test]` too",
             "kestrelon")},
    {"an empty option group", "main", "\"Hello\"", "#[kestrelon()] async fn main() {}",
     failure("[kestrelon::main] unexpected end of input, expected an option name inside "
             "`kestrelon(...)`",
             "()")},
    {"an empty attribute", "main", "\"Hello\"", "#[] async fn main() {}",
     failure(
         "[kestrelon::main] unexpected end of input, expected an attribute name inside `#[...]`",
         "[]")},
    {"an inner attribute", "main", "\"Hello\"", "#![allow(unused)] async fn main() {}",
     failure("[kestrelon::main] expected an attribute `[...]` after `#`, found `!`", "!")},
    {"a leading punctuation that is not #", "main", "\"Hello\"", "+ async fn main() {}",
     failure("[kestrelon::main] expected `#`, found `+`", "+")},
};

TEST(EntryPoint, OptionAttributes) {
  for (const MacroCase& c : kOptions) EXPECT_TRUE(kst::testing::expands_as(c));
}

// A framework path is a path and nothing else: the value is refused, at the
// literal, with its text, and the function stands beside the error without
// its option.
TEST(EntryPoint, CrateRenameTakesAPathOnly) {
  // These fail `is_path`, or the check before it that the literal begins with a plain quote.
  // `r"x"` and `b"x"` stop at that check, although `x` alone would be a path. `a::::b` splits into
  // `a`, an empty segment and `b`; `fn` is reserved and not one of the four keywords a path may
  // hold; `1a` starts with a digit. In `engine // x` and `engine(` the whole value is one segment,
  // with characters that no identifier has. The refusal has to come before `parse_valid`, which is
  // given the value as tokens already known to be valid.
  const char* refused[] = {
      "\"\"",
      "\"engine::\"",
      "\"{ std::process::exit(3) }; kestrelon\"",
      "\"engine // x\"",
      "\"engine(\"",
      "r\"x\"",
      "b\"x\"",
      "\"fn\"",
      "\"a::::b\"",
      "\"1a\"",
  };
  for (const char* value : refused) {
    // The entry goes in as Rust source, quotes and prefix included: `b"x"` makes the option
    // `crate_rename = b"x"`.
    std::string item = "#[kestrelon(crate_rename = " + std::string(value) + ")] async fn main() {}";
    // The message quotes the literal as it is written, not its value, so for `"fn"` the backquotes
    // enclose the double quotes as well.
    std::string message = "[kestrelon::main] the `crate_rename` value `" + std::string(value) +
                          "` is not a path, such as \"engine\" or \"crate::engine\"";
    // `value` is also the case's name and the place of the error, since the refusal carries the
    // literal's span. `item` and `message` are named locals, so their `c_str()` pointers stay
    // valid until the check below is done.
    MacroCase c{value, "main", "\"Hello\"", item.c_str(),
                failure(message.c_str(), value, AFTER_FAILURE("", "() {}"))};
    EXPECT_TRUE(kst::testing::expands_as(c));
  }
}

// The return type picks the future: none, or `()` in however many parentheses, passes `amain()` as
// it is; `!` is awaited in a block; anything else is matched against `Err`, so `((),)` and
// `ExitCode` count as results. `main` takes a lone `pub` as the visibility, so in `pub(crate)` the
// group `(crate)` is met where `async` is due. Of the generic parameters, `'a` passes and the
// error stands at `T`. The last row has two mistakes, and the function's is the one reported,
// because the arguments are parsed after the signature.
const MacroCase kFunctions[] = {
    {"pub goes to the entry point only", "main", "\"Hello\"", "pub async fn main() {}",
     output("pub " TITLE_ENTRY AMAIN "() {}")},
    {"a return type gives the logging future", "main", "window_conf",
     "pub async fn main() -> Result<(), String> { Ok(()) }",
     output("pub fn main() { ::kestrelon::Window::from_config(window_conf(), " RESULT_FUTURE(
         "::kestrelon") "); }" AMAIN "() -> Result<(), String> { Ok(()) }")},
    {"-> () declares no result", "main", "\"Hello\"", "async fn main() -> () {}",
     output(TITLE_ENTRY AMAIN "() -> () {}")},
    {"nor does a parenthesised ()", "main", "\"Hello\"", "async fn main() -> ((())) {}",
     output(TITLE_ENTRY AMAIN "() -> ((())) {}")},
    {"where a tuple of () is a result", "main", "\"Hello\"", "async fn main() -> ((),) {}",
     output("fn main() { ::kestrelon::Window::new(\"Hello\", " RESULT_FUTURE(
         "::kestrelon") "); }" AMAIN "() -> ((),) {}")},
    {"-> ! is awaited in a block whose output is ()", "main", "\"Hello\"",
     "async fn main() -> ! { loop {} }",
     output("fn main() { ::kestrelon::Window::new(\"Hello\", async { amain().await; }); }" AMAIN
            "() -> ! { loop {} }")},
    {"any other return type is taken for a result", "main", "\"Hello\"",
     "async fn main() -> std::process::ExitCode { loop {} }",
     output("fn main() { ::kestrelon::Window::new(\"Hello\", " RESULT_FUTURE(
         "::kestrelon") "); }" AMAIN "() -> std::process::ExitCode { loop {} }")},
    {"lifetimes are the only generic parameters", "main", "\"Hello\"",
     "async fn main<'a, 'b: 'a>() where 'a: 'b {}",
     output(TITLE_ENTRY AMAIN "<'a, 'b: 'a>() where 'a: 'b {}")},
    {"generic parameters", "main", "\"Hello\"",
     "async fn main<'a, T: Into<u8>>() -> T where T: Default { T::default() }",
     failure("[kestrelon::main] `main` cannot have generic parameters", "T",
             AFTER_FAILURE("", "<'a, T: Into<u8>>() -> T where T: Default { T::default() }"))},
    {"const generic parameters", "main", "\"Hello\"", "async fn main<const N: usize>() {}",
     failure("[kestrelon::main] `main` cannot have generic parameters", "const")},
    {"parameters", "main", "\"Hello\"", "async fn main(args: Vec<String>) {}",
     failure("[kestrelon::main] `main` cannot take parameters", "args",
             AFTER_FAILURE("", "(args: Vec<String>) {}"))},
    {"not async", "main", "\"Hello\"", "fn main() {}",
     failure("[kestrelon::main] expected `async`, found `fn`", "fn", "fn main() {}")},
    {"restricted visibility", "main", "\"Hello\"", "pub(crate) async fn main() {}",
     failure(
         "[kestrelon::main] is allowed only for async functions", "(crate)",
         "#[allow(dead_code)] pub(crate) async fn amain() {} #[allow(dead_code)] fn main() {}")},
    {"unsafe", "main", "\"Hello\"", "async unsafe fn main() {}",
     failure("[kestrelon::main] expected `fn`, found `unsafe`", "unsafe",
             "#[allow(dead_code)] async unsafe fn amain() {} #[allow(dead_code)] fn main() {}")},
    {"async not followed by fn", "main", "\"Hello\"", "async { }",
     failure("[kestrelon::main] is allowed only for functions", "{ }",
             "async { }" IMPORTED_MAIN("__kestrelon_main"))},
    {"another name", "main", "\"Hello\"", "async fn start() {}",
     failure("[kestrelon::main] expected `main`, found `start`", "start",
             "#[allow(dead_code)] async fn start() {}" IMPORTED_MAIN("__kestrelon_main_start"))},
    {"another name, raw, configured", "main", "\"Hello\"", "#[cfg(all())] fn r#start() {}",
     failure("[kestrelon::main] expected `async`, found `fn`", "fn",
             "#[cfg(all())] #[allow(dead_code)] fn r#start() {} #[cfg(all())] #[allow(dead_code)] "
             "mod __kestrelon_main_start { pub fn main() {} } #[cfg(all())] "
             "#[allow(unused_imports)] use __kestrelon_main_start::*;")},
    {"no function", "main", "\"Hello\"", "#[derive(Debug)] #[cfg(all())] struct S;",
     failure("[kestrelon::main] expected `async`, found `struct`", "struct",
             "#[derive(Debug)] #[cfg(all())] struct S; #[cfg(all())] #[allow(dead_code)] mod "
             "__kestrelon_main { pub fn main() {} } #[cfg(all())] #[allow(unused_imports)] use "
             "__kestrelon_main::*;")},
    {"no name", "main", "\"Hello\"", "async fn () {}",
     failure("[kestrelon::main] expecting main function", "()")},
    {"an empty item", "main", "\"Hello\"", "",
     failure("[kestrelon::main] unexpected end of input, expected `async fn main`", "",
             IMPORTED_MAIN("__kestrelon_main"))},
    {"nothing after async", "main", "\"Hello\"", "pub async",
     failure("[kestrelon::main] unexpected end of input, expected `fn`", "")},
    {"nothing after the name", "main", "\"Hello\"", "async fn main",
     failure("[kestrelon::main] unexpected end of input, expected the parameter list `(...)` of "
             "`main`",
             "")},
    {"nothing after the parameters", "main", "\"Hello\"", "async fn main()",
     failure("[kestrelon::main] unexpected end of input, expected the body of `main`", "")},
    {"a malformed function is reported before a missing argument", "main", "", "fn main() {}",
     failure("[kestrelon::main] expected `async`, found `fn`", "fn")},
};

// A refused item still leaves a `main` behind, or rustc would add its own error about a missing
// one. An async `main` is renamed and gets an empty `main` beside it, a plain `fn main` stays
// alone, and an item of another name gets one imported from a module. That module's name ends in
// the function's, without `r#`: `r#start` gives `__kestrelon_main_start`. `#[cfg]` is repeated on
// the module and on the `use`, so that they vanish with the item, while `#[derive]` stays on the
// struct.
TEST(EntryPoint, Functions) {
  for (const MacroCase& c : kFunctions) EXPECT_TRUE(kst::testing::expands_as(c));
}

// The function's attributes go where each belongs: documentation onto the
// generated `fn main`, configuration and lint levels onto both, the rest onto
// the user's function. On a failure they stay on the user's function, but
// for the option, which is the macro's alone.
const MacroCase kAttributes[] = {
    {"each attribute where it belongs", "main", "\"Hello\"",
     "/// Docs.\n#[allow(unused)] #[cfg(all())] #[inline] #[expect(dead_code)] pub async fn main() "
     "{}",
     output("#[doc = \" Docs.\"] #[allow(unused)] #[cfg(all())] pub " TITLE_ENTRY
            "#[allow(unused)] #[cfg(all())] #[inline] #[expect(dead_code)]" AMAIN "() {}")},
    {"a deprecated main is called where deprecated is allowed", "main", "\"Hello\"",
     "#[deprecated = \"soon\"] async fn main() -> ! { loop {} }",
     output("fn main() { ::kestrelon::Window::new(\"Hello\", { #[allow(deprecated)] let future = "
            "async { amain().await; }; future }); } #[deprecated = \"soon\"]" AMAIN
            "() -> ! { loop {} }")},
    {"after a failure", "main", "",
     "/// Docs.\n#[kestrelon(crate_rename = \"engine\")] #[cfg(all())] async fn main() {}",
     failure("No argument! Place function returned `Conf`", "",
             AFTER_FAILURE("#[doc = \" Docs.\"] #[cfg(all())]", "() {} #[cfg(all())]"))},
};

// `#[deprecated]` stays on `amain`, so the generated call would raise the lint; the expected block
// puts `#[allow(deprecated)]` on a `let` around the call alone. In the failure row the second
// `#[cfg(all())]` closes the REST argument of `AFTER_FAILURE`, which places it just before the
// empty `fn main`: both functions must be configured out together.
TEST(EntryPoint, Attributes) {
  for (const MacroCase& c : kAttributes) EXPECT_TRUE(kst::testing::expands_as(c));
}

// The spans ("bytes(BEGIN..END)") of the tokens whose text is `text` in
// `trees`, however deep, in order.
void spans_of(kst::TreeRun trees, std::string_view text, std::vector<std::string>& out) {
  // A tree is compared before its contents are entered, so the spans come out in the order in
  // which the tokens begin.
  for (size_t i = 0; i < trees.size(); ++i) {
    kst::TokenTree tree = trees[i];
    // The whole text of a tree has to match, so `(err)` finds the group and `err` would find the
    // name inside it.
    if (tree.to_string() == text) {
      // The span is the last field of the debug text. Searching from the end passes over the spans
      // of the tokens inside a group, which come earlier, and finds the group's own.
      std::string_view debug = tree.debug();
      out.emplace_back(debug.substr(debug.rfind("bytes(")));
    }
    // A group that matched is searched too.
    if (auto group = tree.as_group()) spans_of(group->stream().trees(), text, out);
  }
}

// The generated tokens that stand for the user's carry the user's spans, so
// that an error about them is reported there: `amain` where `main` is (its
// call at the use site, "bytes(0..0)", as the rest of the generated code); the
// pattern that meets the return type from its first token to its last; the
// framework path where its value is written.
TEST(EntryPoint, GeneratedTokensStandWhereTheUsersDo) {
  struct Case {
    const char* item;
    const char* text;  // of the generated tokens
    // In output order, each with the ` }` that closes the debug text, as `spans_of` cuts from
    // `bytes(` to the end.
    std::vector<std::string> spans;
  };
  // `amain` is called in the entry point, which comes first, and defined after it, hence 0..0
  // before 9..13. `gfx` occurs twice because a result type adds the logging call to the window's
  // path. Both carry the span of the whole literal: `"engine::gfx"` with its quotes is 13 bytes,
  // 27..40.
  const Case cases[] = {
      {"async fn main() {}", "amain", {"bytes(0..0) }", "bytes(9..13) }"}},
      // `std::process::ExitCode` is bytes 19..41, `ExitCode` 33..41.
      {"async fn main() -> std::process::ExitCode { loop {} }", "Err", {"bytes(19..22) }"}},
      {"async fn main() -> std::process::ExitCode { loop {} }", "(err)", {"bytes(33..41) }"}},
      {"#[kestrelon(crate_rename = \"engine::gfx\")] async fn main() -> Result<(), E> {}",
       "gfx",
       {"bytes(27..40) }", "bytes(27..40) }"}},
  };
  for (const Case& c : cases) {
    kst::standalone::Host host;
    std::string error;
    kst_handle args = host.parse("\"Hello\"", error);
    // The expected offsets count from the start of this text, although the arguments are parsed
    // first.
    kst_handle item = host.parse(c.item, error);
    // The handles go in the order in which the macro takes its streams: arguments, then item.
    auto expansion = host.expand(*kst::standalone::find_macro("main"), {args, item});
    // Without an expansion there are no tokens to search, so this ends the whole test, later cases
    // included.
    ASSERT_TRUE(expansion.ok()) << expansion.failure();
    std::vector<std::string> spans;
    spans_of(kst::TokenStream(host.table(), expansion.output).trees(), c.text, spans);
    // Comparing whole lists also catches a token that occurs too often or not at all.
    EXPECT_EQ(spans, c.spans) << c.item << ": " << c.text;
  }
}

}  // namespace
