// Uses on what another use gave, and what rustc resolves before a macro runs:
// each failure where rustc reports it, in its order, once.

/// A second test attribute is the first one's mistake, reported at the
/// second.
#[kestrelon::test]
#[kestrelon::test]
async fn twice() {}

mod under_a_test {
    // main under a test: the test's mistake; the option goes with main.
    #[kestrelon::test]
    #[kestrelon::main("x")]
    #[kestrelon(crate_rename = 1)]
    async fn main() {}
}

mod after_a_failure {
    // The same on a function that is not async: one error, at main.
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
