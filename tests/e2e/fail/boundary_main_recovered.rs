//@ min-rustc: 1.95
// A function without a body: rustc's parser reports it, recovers, and still
// hands the function to the attribute, which reports the missing body.
// Older compilers (1.63) stop at the parse error and never call the macro.

mod no_body {
    #[kestrelon::main("Hello")]
    async fn main;
}

fn main() {}
