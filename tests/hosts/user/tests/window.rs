//! Integration tests of a user's crate: wrapped tests at the top level.

#[kestrelon::test]
async fn runs_in_a_window() {
    println!("in the test window");
}

#[kestrelon::test]
async fn runs_one_at_a_time() {}
