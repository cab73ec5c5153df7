/*
 * Runs struct declarations, given as source text, through the `CapabilityTrait` macro and compares
 * each result with the tokens or the failure message written beside it. A case holds a title, the
 * macro's name, the attribute arguments (empty here, since a derive has none), the item and the
 * expected outcome. `DERIVED` builds the expected trait and impl from a struct name and two lists
 * of methods, joined as adjacent string literals, so its arguments must be literals themselves.
 * Accepted structs and rejected ones sit in separate tables, and a short loop passes the rows to
 * `expands_as`. The cases share no state, so a row can be added or moved freely.
 */
#include <gtest/gtest.h>

#include "../host/standalone/harness.h"

namespace {

using kst::testing::failure;
using kst::testing::MacroCase;
using kst::testing::output;

// The trait and impl of struct NAME, with the given methods.
#define DERIVED(NAME, TRAIT_METHODS, IMPL_METHODS)                                    \
  "pub trait " NAME "Trait {" TRAIT_METHODS "} impl " NAME "Trait for NodeWith<" NAME \
  "> {" IMPL_METHODS "}"

// Spacing must not matter: both prints of a parameter list give the same tokens.
const char* const kMover[] = {
    "pub struct Mover { pub update: fn(node: HandleUntyped, dt: f32), "
    "pub move_by: fn(node: HandleUntyped, x: f32, y: f32), pub size: fn(node: HandleUntyped) -> "
    "f32 }",
    "pub struct Mover { pub update : fn ( node : HandleUntyped , dt : f32 ) , "
    "pub move_by : fn ( node : HandleUntyped , x : f32 , y : f32 ) , "
    "pub size : fn ( node : HandleUntyped ) -> f32 }",
};

// Follows one struct through the whole macro. For `dt: f32` at position 1 the signature grows to
// `(&self, dt: f32)` and the forwarded arguments to `, dt`, which the call template places after
// `self.node`. The comma after the parameter list of `update` ends that field, so its return type
// stays `()`, while `size` has an arrow and gets `f32`. The node itself is never a method
// parameter: `self.node` supplies it.
TEST(CapabilityTrait, WorkedExampleInEitherSpacing) {
  // One expected text serves both spellings. A change that made the macro read printed text
  // instead of tokens could pass with one spelling and fail with the other, so keep the two items
  // equal in everything but spacing.
  for (const char* item : kMover) {
    // The commas of the braced case stand inside the parentheses of the `expands_as` call, so the
    // preprocessor still sees a single argument for `EXPECT_TRUE`.
    EXPECT_TRUE(kst::testing::expands_as(
        {"the mover", "CapabilityTrait", "", item,
         output(DERIVED("Mover",
                        "fn update (&self, dt: f32) -> ();"
                        "fn move_by (&self, x: f32, y: f32) -> ();"
                        "fn size (&self) -> f32;",
                        "fn update (&self, dt: f32) -> () {(self.capability.update)(self.node, dt)}"
                        "fn move_by (&self, x: f32, y: f32) -> () "
                        "{(self.capability.move_by)(self.node, x, y)}"
                        "fn size (&self) -> f32 {(self.capability.size)(self.node)}"))}));
  }
}

// Structs that the macro accepts. Generated parameter names count the node as position 0, so `u8`
// right after it becomes `__arg1`, and `named: bool` at position 4 keeps its own name. In
// `HashMap<u32, Vec<(u8, u8)>>` the first comma lies at depth 1 and does not split, while the one
// in `(u8, u8)` is hidden inside a group; the closing `>>` arrives as two tokens and brings the
// depth from 2 back to 0. A trailing comma adds no empty parameter, because the cursor is at its
// end before another run would be taken.
const MacroCase kShapes[] = {
    {"an empty struct", "CapabilityTrait", "", "pub struct Empty {}",
     output(DERIVED("Empty", "", ""))},
    {"attributes, doc comments and other punctuation are passed over", "CapabilityTrait", "",
     "/// A table.\n#[repr(C)] pub struct S { /// A field.\n #[allow(x)] pub f: fn(node: "
     "HandleUntyped), }",
     output(DERIVED("S", "fn f (&self) -> ();",
                    "fn f (&self) -> () {(self.capability.f)(self.node)}"))},
    {"tokens after the body are not read", "CapabilityTrait", "",
     "pub struct S { pub f: fn(node: HandleUntyped) } anything; here",
     output(DERIVED("S", "fn f (&self) -> ();",
                    "fn f (&self) -> () {(self.capability.f)(self.node)}"))},
    {"a last field without a return type and without a comma", "CapabilityTrait", "",
     "pub struct S { pub a: fn(node: HandleUntyped) -> u8, pub b: fn(node: HandleUntyped) }",
     output(DERIVED("S", "fn a (&self) -> u8; fn b (&self) -> ();",
                    "fn a (&self) -> u8 {(self.capability.a)(self.node)}"
                    "fn b (&self) -> () {(self.capability.b)(self.node)}"))},
    {"the node may have any name and a path type", "CapabilityTrait", "",
     "pub struct S { pub f: fn(_: scene::HandleUntyped, n: u8), "
     "pub g: fn(handle: ::kestrelon::experimental::scene::HandleUntyped) }",
     output(DERIVED("S", "fn f (&self, n: u8) -> (); fn g (&self) -> ();",
                    "fn f (&self, n: u8) -> () {(self.capability.f)(self.node, n)}"
                    "fn g (&self) -> () {(self.capability.g)(self.node)}"))},
    {"unnamed and _ parameters are named by position", "CapabilityTrait", "",
     "pub struct S { pub f: fn(node: HandleUntyped, u8, _: f32, std::time::Duration, named: bool) "
     "}",
     output(DERIVED(
         "S",
         "fn f (&self, __arg1: u8, __arg2: f32, __arg3: std::time::Duration, named: bool) -> ();",
         "fn f (&self, __arg1: u8, __arg2: f32, __arg3: std::time::Duration, named: bool) -> () "
         "{(self.capability.f)(self.node, __arg1, __arg2, __arg3, named)}"))},
    {"types of several tokens, commas inside angle brackets", "CapabilityTrait", "",
     "pub struct S { pub f: fn(node: HandleUntyped, m: HashMap<u32, Vec<(u8, u8)>>, "
     "g: fn(u32) -> u32) -> Option<f32>, pub r: fn(node: HandleUntyped) -> &'static str, "
     "pub t: fn(node: HandleUntyped) -> (f32, f32), "
     "pub b: fn(node: HandleUntyped) -> Vec<Box<dyn Fn(u32) -> u32>>, "
     "pub h: fn(node: HandleUntyped) -> HashMap<u32, f32>, }",
     output(
         DERIVED("S",
                 "fn f (&self, m: HashMap<u32, Vec<(u8, u8)>>, g: fn(u32) -> u32) -> Option<f32>;"
                 "fn r (&self) -> &'static str; fn t (&self) -> (f32, f32);"
                 "fn b (&self) -> Vec<Box<dyn Fn(u32) -> u32>>; fn h (&self) -> HashMap<u32, f32>;",
                 "fn f (&self, m: HashMap<u32, Vec<(u8, u8)>>, g: fn(u32) -> u32) -> Option<f32> "
                 "{(self.capability.f)(self.node, m, g)}"
                 "fn r (&self) -> &'static str {(self.capability.r)(self.node)}"
                 "fn t (&self) -> (f32, f32) {(self.capability.t)(self.node)}"
                 "fn b (&self) -> Vec<Box<dyn Fn(u32) -> u32>> {(self.capability.b)(self.node)}"
                 "fn h (&self) -> HashMap<u32, f32> {(self.capability.h)(self.node)}"))},
    {"a trailing comma in the parameters", "CapabilityTrait", "",
     "pub struct S { pub f: fn(node: HandleUntyped, x: u8,) }",
     output(DERIVED("S", "fn f (&self, x: u8) -> ();",
                    "fn f (&self, x: u8) -> () {(self.capability.f)(self.node, x)}"))},
};

// `EXPECT_TRUE` does not stop the test, so one run shows all the rows that differ and not just the
// first.
TEST(CapabilityTrait, Shapes) {
  for (const MacroCase& c : kShapes) EXPECT_TRUE(kst::testing::expands_as(c));
}

// Structs that the macro rejects, each with its full message, so rewording a message in the macro
// means changing its row here. The first token that does not fit decides the message: in
// `pub(crate) struct S` the word `pub` is accepted and the group `(crate)` is then found where
// `struct` must stand. For `(node: HandleUntyped,, x: u8)` the second comma ends a run of no
// tokens at position 1, which is the empty parameter. The `explicit panic` row has no
// `[CapabilityTrait]` in front, because that failure is raised through `fail_exactly`.
const MacroCase kFailures[] = {
    {"not pub", "CapabilityTrait", "", "struct S {}",
     failure("[CapabilityTrait] expected `pub`, found `struct`")},
    {"an enum", "CapabilityTrait", "", "pub enum E {}",
     failure("[CapabilityTrait] expected `struct`, found `enum`")},
    {"restricted visibility", "CapabilityTrait", "", "pub(crate) struct S {}",
     failure("[CapabilityTrait] expected `struct`, found `(crate)`")},
    {"generic parameters", "CapabilityTrait", "", "pub struct S<T> {}",
     failure("[CapabilityTrait] expected the struct's body `{...}` after `S`, found `<`")},
    {"a unit struct", "CapabilityTrait", "", "pub struct S;",
     failure("[CapabilityTrait] expected the struct's body `{...}` after `S`, found `;`")},
    {"no name", "CapabilityTrait", "", "pub struct",
     failure("[CapabilityTrait] unexpected end of input, expected the struct's name")},
    {"a tuple struct", "CapabilityTrait", "", "pub struct S(pub fn(node: HandleUntyped));",
     failure("[CapabilityTrait] expected `:`, found `(node: HandleUntyped)`")},
    {"a private field", "CapabilityTrait", "", "pub struct S { f: fn(node: HandleUntyped) }",
     failure("[CapabilityTrait] expected `pub`, found `f`")},
    {"a restricted field", "CapabilityTrait", "",
     "pub struct S { pub(crate) f: fn(node: HandleUntyped) }",
     failure("[CapabilityTrait] expected `:`, found `f`")},
    {"a field that is not a function pointer", "CapabilityTrait", "", "pub struct S { pub f: u32 }",
     failure("[CapabilityTrait] expected `fn`, found `u32`")},
    {"a field without a type", "CapabilityTrait", "", "pub struct S { pub f }",
     failure("[CapabilityTrait] unexpected end of input, expected `:`")},
    {"fn without parameters", "CapabilityTrait", "", "pub struct S { pub f: fn }",
     failure(
         "[CapabilityTrait] unexpected end of input, expected the parameter list of field `f`")},
    {"no parameters at all", "CapabilityTrait", "", "pub struct S { pub f: fn() }",
     failure(
         "[CapabilityTrait] field `f` must take the node handle first, as `node: HandleUntyped`, "
         "found `()`")},
    {"the node is not first", "CapabilityTrait", "",
     "pub struct S { pub f: fn(dt: f32, node: HandleUntyped) }",
     failure(
         "[CapabilityTrait] field `f` must take the node handle first, as `node: HandleUntyped`, "
         "found `(dt: f32, node: HandleUntyped)`")},
    {"an unnamed node", "CapabilityTrait", "", "pub struct S { pub f: fn(HandleUntyped) }",
     failure(
         "[CapabilityTrait] field `f` must take the node handle first, as `node: HandleUntyped`, "
         "found `(HandleUntyped)`")},
    {"an empty parameter", "CapabilityTrait", "",
     "pub struct S { pub f: fn(node: HandleUntyped,, x: u8) }",
     failure(
         "[CapabilityTrait] field `f` has an empty parameter in `(node: HandleUntyped,, x: u8)`")},
    {"a semicolon after the parameters", "CapabilityTrait", "",
     "pub struct S { pub f: fn(node: HandleUntyped); }", failure("explicit panic")},
    {"an arrow without a type", "CapabilityTrait", "",
     "pub struct S { pub f: fn(node: HandleUntyped) -> }",
     failure("[CapabilityTrait] field `f` has `->` but no return type")},
    {"a minus that is not an arrow", "CapabilityTrait", "",
     "pub struct S { pub f: fn(node: HandleUntyped) - u8 }",
     failure("[CapabilityTrait] expected `>`, found `u8`")},
};

// Failures are compared through the same `expands_as` call as successes; what `failure(...)` or
// `output(...)` put in the row tells which outcome is expected.
TEST(CapabilityTrait, Failures) {
  for (const MacroCase& c : kFailures) EXPECT_TRUE(kst::testing::expands_as(c));
}

}  // namespace
