// Uses on what another use gave, and what rustc resolves before a macro runs:
// each failure where rustc reports it, in its order, once.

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

mod option_first {
    // rustc looks the option up before main runs, and main reads it too.
    #[kestrelon(crate_rename = 1)]
    #[kestrelon::main("x")]
    async fn main() {}
}

mod key_value {
    // rustc hands main the tokens after `=`.
    #[kestrelon::main = "x"]
    async fn main(x: u8) {}
}

#[kestrelon(crate_rename = "unused")]
fn option_alone() {}

mod glob {
    // `test` is the prelude's and the framework's.
    use kestrelon::*;
    #[test]
    async fn ambiguous() {}
}

fn main() {}
