//! Procedural macros of the kestrelon framework.
//!
//! The macro logic is C++ (in `src/` of this package); this crate declares the
//! macros to rustc and lends the C++ code rustc's token model through an
//! operation table (`host.rs`). Use the macros through the framework, which
//! re-exports them: `#[kestrelon::main(...)]`, `#[kestrelon::test]` and
//! `#[derive(CapabilityTrait)]`.

extern crate proc_macro;

mod host;

use proc_macro::TokenStream;

// The registry, in the library's order; the index is the macro's position in
// the C++ registry, which the tests check against these declarations.

#[proc_macro_attribute]
pub fn main(args: TokenStream, item: TokenStream) -> TokenStream {
    host::expand(0, vec![args, item])
}

#[proc_macro_attribute]
pub fn test(args: TokenStream, item: TokenStream) -> TokenStream {
    host::expand(1, vec![args, item])
}

/// Very experimental thing for kestrelon::experimantal::scene
/// Maybe will go away in future versions
#[proc_macro_derive(CapabilityTrait)]
pub fn capability_trait_macro(item: TokenStream) -> TokenStream {
    host::expand(2, vec![item])
}

#[cfg(test)]
mod tests;
