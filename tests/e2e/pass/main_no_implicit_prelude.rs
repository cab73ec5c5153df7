//@ exit: 1
//@ stderr-contains: [error] Error: "no prelude"
// A crate without the prelude: the generated code names everything by its
// path from a crate's root (`Err` too), so the user's `#![no_implicit_prelude]`
// changes nothing.
#![no_implicit_prelude]

#[::kestrelon::main("No prelude")]
async fn main() -> ::std::result::Result<(), &'static str> {
    ::std::println!("inside");
    ::std::result::Result::Err("no prelude")
}
