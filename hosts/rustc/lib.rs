//! Procedural macros of the kestrelon framework: `#[kestrelon::main]`, `#[kestrelon::test]` and
//! `#[derive(CapabilityTrait)]`.
//!
//! A program uses them through the framework, which re-exports them, so it depends on the framework
//! alone:
//!
//! ```toml
//! [dependencies]
//! kestrelon = "0.1"
//! ```
//!
//! They need rustc 1.63 or newer. The two attributes apply to `async fn`s and so need edition 2018 or
//! later (edition 2015 has no `async fn`); the derive works on every edition. The code they generate
//! builds without warnings on every edition, and clippy reports nothing in it. The attributes' code
//! names everything by its path from a crate's root (`::core::...`, `::std::...`, `::kestrelon::...`,
//! the harness's `#[::core::prelude::v1::test]`), so it means the same whatever the program's imports
//! shadow, also in a `#![no_implicit_prelude]` crate. The names that the macros make from the
//! program's (`amain`, `NAME_async`, `NAMETrait`) draw no lint of their own: a name that breaks a
//! naming lint is reported once, at the program's name.
//!
//! Bad input never crashes the compiler: a macro that cannot expand its input reports an error at the
//! token at fault (at its attribute where there is none), with one of the messages listed under each
//! macro below, and leaves the user's code in place of its expansion, in a form that adds no error of
//! its own: the error is the only one, and an editor keeps analysing the code. A message shows at
//! most 100 characters of a token's text, then `...`, however large or deeply nested the token.
//!
//! To see what the macros generate for a source file, without a nightly compiler, run
//! `kestrelon-expand FILE` (the command-line tool of this package's C++ side). It prints the file with
//! every use of the macros expanded in place, or each failure as `FILE:LINE:COL: message`.
//!
//! # `#[kestrelon::main]`
//!
//! Turns the program's `async fn main` into its entry point: a generated `fn main` opens the
//! framework's window and runs the user's function, renamed `amain`, as the window's future.
//!
//! ```rust,ignore
//! #[kestrelon::main("Hello")]
//! async fn main() {
//!     println!("inside the window");
//! }
//! ```
//!
//! ```rust,ignore
//! // expands to:
//! fn main() {
//!     ::kestrelon::Window::new("Hello", amain());
//! }
//! #[allow(clippy::unused_async)]
//! async fn amain() {
//!     println!("inside the window");
//! }
//! ```
//!
//! The attribute's argument chooses how the window opens:
//!
//! - a literal, the window's title: `#[kestrelon::main("Hello")]` calls `Window::new("Hello", ...)`;
//! - the path of a function without parameters that returns the framework's `Conf`:
//!   `#[kestrelon::main(window_conf)]` calls `Window::from_config(window_conf(), ...)`, and
//!   `#[kestrelon::main(config::window_conf)]` (or `crate::...`, `self::...`, `super::...`, `::...`)
//!   the function at that path.
//!
//! A `main` that never returns (`-> !`, a game loop) runs in the window as any other. A `main` that
//! returns a result (a return type other than `()`, parenthesised or not, and `!`) has an error
//! logged through the framework's `logging::error!`, as `Error: {:?}`, after which the program exits
//! with status 1; a return type that is no result (`std::process::ExitCode`) gets rustc's own type
//! error, at the return type:
//!
//! ```rust,ignore
//! use kestrelon::Conf;
//!
//! fn window_conf() -> Conf {
//!     Conf { window_title: "Configured".to_string(), ..Conf::default() }
//! }
//!
//! #[kestrelon::main(window_conf)]
//! async fn main() -> Result<(), String> {
//!     Ok(())
//! }
//! ```
//!
//! ```rust,ignore
//! // expands to:
//! use kestrelon::Conf;
//!
//! fn window_conf() -> Conf {
//!     Conf { window_title: "Configured".to_string(), ..Conf::default() }
//! }
//!
//! fn main() {
//!     ::kestrelon::Window::from_config(window_conf(), async {
//!         if let ::core::result::Result::Err(err) = amain().await {
//!             ::kestrelon::logging::error!("Error: {:?}", err);
//!             #[cfg(not(target_arch = "wasm32"))]
//!             ::std::process::exit(1);
//!         }
//!     });
//! }
//! #[allow(clippy::unused_async)]
//! async fn amain() -> Result<(), String> {
//!     Ok(())
//! }
//! ```
//!
//! - The function must be `async fn main`, or `pub async fn main` for a public `fn main`, without
//!   parameters or type parameters (lifetimes may be), since `amain` is called without arguments.
//!   Its return type, `where` clause and body are kept as written in `amain`.
//! - The function's attributes go where each belongs: documentation onto the generated `fn main`,
//!   which stands for the function; `cfg`, `cfg_attr` and lint levels (`allow`, `warn`, `deny`,
//!   `forbid`) onto both, so that a lint level still covers the body; the rest, a lint expectation
//!   (`expect`) among them, onto `amain`. The generated call of a deprecated `main` (`#[deprecated]`)
//!   allows `deprecated`: it is no use of the function that the program's code would be warned of.
//! - The option `#[kestrelon(crate_rename = "path")]`, written under the attribute, makes the generated
//!   code reach the framework through `path` (`path::Window`, `path::logging::error!`) instead of
//!   `::kestrelon`, for a program that has the framework under another name. The value must be a
//!   path (`engine`, `crate::engine`, `::engine::gfx`), and a name in it that does not resolve (a
//!   misspelt crate) is reported at the value. Of several such options, the last counts; options of
//!   other names are ignored.
//!
//! ```rust,ignore
//! mod engine {
//!     pub use kestrelon::*;
//! }
//!
//! #[kestrelon::main("Renamed")]
//! #[kestrelon(crate_rename = "engine")]
//! async fn main() {}
//! ```
//!
//! Its errors:
//!
//! - ``No argument! Place function returned `Conf` ``: the attribute has no argument.
//! - ``Wrong argument: TOKEN. Place function returned `Conf` ``: the argument is punctuation (`-1`)
//!   or a group (`("Hello")`); TOKEN is the compiler's debug text of it, cut after 100 characters
//!   (`Group { delimiter: Parenthesis, stream: TokenStream [Literal { kind: Str, symbol: "Hello",
//!   suffix: N...`).
//! - ``[kestrelon::main] unexpected `,` after the window's title "Hello"``, ``unexpected `=` after
//!   the configuration function `title` ``: more than one argument.
//! - ``[kestrelon::main] expected `async`, found `fn` ``, ``expected `fn`, found `unsafe` ``,
//!   ``expected `main`, found `start` ``: the function is not `async fn main`;
//!   `[kestrelon::main] is allowed only for async functions`: for `pub(crate)` and other visibilities.
//! - ``[kestrelon::main] `main` cannot take parameters``, ``[kestrelon::main] `main` cannot have
//!   generic parameters``.
//! - ``[kestrelon::main] expected a string literal as the value of `crate_rename`, found `engine` ``,
//!   ``[kestrelon::main] the `crate_rename` value `"engine::"` is not a path, such as "engine" or
//!   "crate::engine"``: a malformed option.
//! - ``[kestrelon::main] a function takes one attribute of this crate, found `#[kestrelon::main]`
//!   too`` (also for `#[kestrelon::test]`, and from the test attribute alike).
//!
//! ```rust,ignore
//! #[kestrelon::main("Hello")]
//! async fn start() {}
//! // error: [kestrelon::main] expected `main`, found `start`
//! ```
//!
//! # `#[kestrelon::test]`
//!
//! Turns an `async fn` into a test that runs in a framework window titled "test". Wrapped tests take
//! a process-wide lock of the framework's for their whole run, so they run one at a time however many
//! threads the test runner uses; a wrapped test that panics does not stop the next one. The lock
//! records no holder, so a wrapped test called from inside another (`parts()` in the body of `whole`)
//! waits for ever: run another test's body with `parts_async().await` instead.
//!
//! ```rust,ignore
//! #[kestrelon::test]
//! async fn opens_a_window() {
//!     assert_eq!(2 + 2, 4);
//! }
//!
//! /// Shows that a failing test is reported as usual.
//! #[kestrelon::test]
//! #[should_panic(expected = "on purpose")]
//! async fn fails_on_purpose() {
//!     panic!("on purpose");
//! }
//! ```
//!
//! ```rust,ignore
//! // expands to:
//! #[::core::prelude::v1::test]
//! fn opens_a_window() {
//!     let _lock = unsafe {
//!         let mutex = ::kestrelon::test::ONCE.call_once(|| {
//!             ::kestrelon::test::MUTEX = ::core::option::Option::Some(::std::sync::Mutex::new(()));
//!         });
//!         ::kestrelon::test::MUTEX.as_mut().unwrap().lock()
//!     };
//!     ::kestrelon::Window::new("test", opens_a_window_async());
//! }
//! #[cfg(test)]
//! #[allow(clippy::unused_async)]
//! async fn opens_a_window_async() {
//!     assert_eq!(2 + 2, 4);
//! }
//!
//! #[::core::prelude::v1::test]
//! /// Shows that a failing test is reported as usual.
//! #[should_panic(expected = "on purpose")]
//! fn fails_on_purpose() {
//!     let _lock = unsafe {
//!         let mutex = ::kestrelon::test::ONCE.call_once(|| {
//!             ::kestrelon::test::MUTEX = ::core::option::Option::Some(::std::sync::Mutex::new(()));
//!         });
//!         ::kestrelon::test::MUTEX.as_mut().unwrap().lock()
//!     };
//!     ::kestrelon::Window::new("test", fails_on_purpose_async());
//! }
//! #[cfg(test)]
//! #[allow(clippy::unused_async)]
//! async fn fails_on_purpose_async() {
//!     panic!("on purpose");
//! }
//! ```
//!
//! - The function must be an `async fn` without visibility, `unsafe` or `const`, without parameters or
//!   type parameters; any name but a raw one (`r#try`) will do, and `NAME_async` is taken.
//! - A test that returns a result (`-> Result<(), E>`) returns it from the generated test, as a
//!   `#[test]` does: `Ok` passes, `Err` fails the test and shows the error.
//! - The test keeps its own attributes: `#[ignore]`, `#[should_panic]`, doc comments and the rest go
//!   on the generated `#[test]` function; `cfg`, `cfg_attr` and lint levels (`allow`, `warn`, `deny`,
//!   `forbid`) also stay on the async function, so that a test configured out leaves nothing behind
//!   and a lint level still covers the body. A lint expectation (`expect`) goes onto the async
//!   function alone, where the body it is about is. A `#[test]` under the attribute is the
//!   generated test's own. The async function is `#[cfg(test)]`, like the test itself: an ordinary
//!   build has neither.
//! - Whatever stands in the attribute's parentheses is ignored, and the generated code always names
//!   the framework `::kestrelon`: there are no options.
//! - With `use kestrelon::test;`, `#[test] async fn` is this attribute too: the generated test names
//!   the harness's own attribute by its path.
//!
//! Its errors: ``[kestrelon::test] expected `async`, found `fn` `` (also for `pub`, `const`, ...),
//! ``[kestrelon::test] expected `fn`, found `unsafe` ``, ``[kestrelon::test] `works` cannot take
//! parameters``, ``[kestrelon::test] `works` cannot have generic parameters``,
//! ``[kestrelon::test] `r#try_async` is not a valid identifier``.
//!
//! # `#[derive(CapabilityTrait)]`
//!
//! For the framework's experimental scene graph (`kestrelon::experimental::scene`): on a capability
//! table, a public struct of public function-pointer fields that each take the node's handle first,
//! it generates the trait `NAMETrait`, with one method per field, and its implementation for
//! `NodeWith<NAME>`, whose methods call the fields with the node. The struct stays as written.
//!
//! ```rust,ignore
//! use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
//! use kestrelon::CapabilityTrait;
//!
//! #[derive(CapabilityTrait)]
//! pub struct Mover {
//!     pub update: fn(node: HandleUntyped, dt: f32),
//!     pub size: fn(node: HandleUntyped) -> f32,
//! }
//! ```
//!
//! ```rust,ignore
//! // expands to:
//! use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
//! use kestrelon::CapabilityTrait;
//!
//! pub struct Mover {
//!     pub update: fn(node: HandleUntyped, dt: f32),
//!     pub size: fn(node: HandleUntyped) -> f32,
//! }
//! #[doc = "Calls the struct's function pointers with the node: generated by `#[derive(CapabilityTrait)]`."]
//! #[allow(clippy::too_many_arguments, clippy::type_complexity)]
//! pub trait MoverTrait {
//!     #[doc = "Calls the struct's field of the same name with the node."]
//!     fn update(&self, dt: f32) -> ();
//!     #[doc = "Calls the struct's field of the same name with the node."]
//!     fn size(&self) -> f32;
//! }
//! #[allow(clippy::used_underscore_binding)]
//! impl MoverTrait for NodeWith<Mover> {
//!     fn update(&self, dt: f32) -> () {
//!         (self.capability.update)(self.node, dt)
//!     }
//!     fn size(&self) -> f32 {
//!         (self.capability.size)(self.node)
//!     }
//! }
//! ```
//!
//! The field shapes it accepts:
//!
//! - `pub NAME: fn(node: HandleUntyped, ...)` with an optional return type (`-> T`, of any form); the
//!   node parameter may have any name, or `_`, and its type any path that ends in `HandleUntyped`;
//! - further parameters named (`dt: f32`), unnamed (`_: u8`) or bare types (`std::time::Duration`);
//!   the method names an unnamed one after its position, the node's being 0: `__arg1`, `__arg2`, ...
//!   (followed by `_` where the field's types use that name), and so it names a parameter whose name
//!   an earlier one has (`fn(node: HandleUntyped, x: u8, x: u8)`, which a function pointer's type
//!   may have and a method may not);
//! - doc comments and attributes on the struct and its fields; no comma after the last field. A
//!   field's doc comments, `cfg` and lint levels go with its methods, the trait is documented, and
//!   so is the method of an undocumented field, so that a crate that denies `missing_docs` reports
//!   the field alone;
//! - a raw struct name: `pub struct r#Name` gives `NameTrait`.
//!
//! A method keeps its field's meaning: `Self` in a field's type is the struct, at any depth, which
//! the methods name (`Self` in a trait is the implementing type); and where the field's result
//! borrows from its one borrowed parameter (`fn(node: HandleUntyped, text: &str) -> &str`), which the
//! method's own elision would tie to `&self`, the method names that lifetime (`fn first<'a>(&self,
//! text: &'a str) -> &'a str`), one that the field's type does not bind itself (`'a_` where it has a
//! `for<'a>`). The methods take the fields' parameters, of the fields' types, so the trait allows
//! clippy's `too_many_arguments` and `type_complexity` (which it reports at the field already), and
//! the implementation, which passes the parameters on, `used_underscore_binding` (for one named
//! `_dt`).
//!
//! `NodeWith`, and the types that the fields name, must be in scope where the derive is used.
//!
//! Its errors name what it found where something else belongs: ``[CapabilityTrait] expected `pub`,
//! found `struct` `` (a private struct; ``found `pub(crate)` `` for a restricted one),
//! ``expected `struct`, found `enum` ``, ``expected the struct's body `{...}` after `Generic`, found
//! `<` `` (generic and unit structs; a tuple struct fails at its field), ``field `f` must be `pub` ``
//! (a private or restricted field), ``field `speed` must be a function pointer, found `f32` ``
//! (``must be a plain `fn(...)` pointer`` for `unsafe fn`, `extern fn` and `for<'a> fn`), ``field
//! `f` must take the node handle first, as `node: HandleUntyped`, found `()` ``. Each field that does
//! not read well gets its error, and the reading goes on at the next field: the others get their
//! methods, and so do a private or restricted struct and field, so that their uses resolve. A field
//! declared twice, which rustc reports, gets no second method.
//!
//! # How it works
//!
//! The macro logic is C++ (in `library/` of this package); this crate declares the macros to rustc, and
//! its shim (the crate `kestrelon_macro_shim`) lends the C++ code rustc's token model through an
//! operation table.

// The shim's boundary module holds the package's unsafe code, the block that
// `library!` writes here included.
#![forbid(unsafe_code)]

extern crate proc_macro;

use kestrelon_macro_shim::expand;
use proc_macro::TokenStream;

kestrelon_macro_shim::library!(LIBRARY);

// The registry, in the library's order; the index is the macro's position in
// the C++ registry, which the tests check against these declarations.

#[proc_macro_attribute]
pub fn main(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(&LIBRARY, 0, vec![args, item])
}

#[proc_macro_attribute]
pub fn test(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(&LIBRARY, 1, vec![args, item])
}

/// Very experimental thing for kestrelon::experimantal::scene
/// Maybe will go away in future versions
#[proc_macro_derive(CapabilityTrait)]
pub fn capability_trait_macro(item: TokenStream) -> TokenStream {
    expand(&LIBRARY, 2, vec![item])
}

#[cfg(test)]
#[path = "build_plan.rs"]
mod build_plan;
#[cfg(test)]
mod tests;
