// Uses on what another use gave: each failure where rustc reports it, in its
// order, once.

/// The second test reads the first one's `#[test] fn`, which stands at the
/// first one's attribute, after this comment.
#[kestrelon::test]
#[kestrelon::test]
async fn twice() {}

mod under_a_test {
    // The test copies the option as the user wrote it.
    #[kestrelon::test]
    #[kestrelon::main("x")]
    #[kestrelon(crate_rename = 1)]
    async fn main() {}
}

mod after_a_failure {
    // What the test leaves for the function still carries the main.
    #[kestrelon::test]
    #[kestrelon::main("x")]
    fn main() {}
}

fn main() {}
