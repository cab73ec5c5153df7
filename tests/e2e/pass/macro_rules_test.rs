//@ test
//@ min-rustc: 1.81
//@ stdout-contains: test result: ok. 2 passed
// Tests written by a declarative macro, with their attributes forwarded as
// `$(#[$meta])*` and an empty visibility: each attribute reaches the code it
// is about, in a crate that denies what they allow.
#![deny(unused_variables)]

macro_rules! wrapped {
    ($(#[$meta:meta])* $visibility:vis fn $name:ident) => {
        $(#[$meta])*
        #[kestrelon::test]
        $visibility async fn $name() {
            let unused = 1;
        }
    };
}

wrapped!(#[allow(unused_variables)] fn allowed);
wrapped!(#[expect(unused_variables)] fn expected);
