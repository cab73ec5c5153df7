//@ test
//@ stdout-contains: test result: ok. 3 passed
// Imports that make `test` name the framework's attribute: a glob import of
// the framework, and `use kestrelon::test;` to write `#[test] async fn`. The
// generated test names the standard test attribute by its path, which no
// import shadows.

use kestrelon::*;

#[kestrelon::test]
async fn under_the_glob_import() {
    assert_eq!(Conf::default().window_width, 800);
}

mod imported {
    use kestrelon::test;

    #[test]
    async fn through_its_import() {}

    #[test]
    async fn with_a_result() -> Result<(), String> {
        Ok(())
    }
}
