//@ test
//@ stdout-contains: test result: ok. 2 passed
// Wrapped tests in a crate without the prelude: the generated test names
// `Some`, `None`, `clone` and the test attribute by their paths.
#![no_implicit_prelude]

#[::kestrelon::test]
async fn runs() {
    ::std::assert_eq!(1 + 1, 2);
}

#[::kestrelon::test]
async fn returns_a_result() -> ::std::result::Result<(), ::std::string::String> {
    ::std::result::Result::Ok(())
}
