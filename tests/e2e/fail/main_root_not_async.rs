//@ errors: 1
// A `main` that is not async stays as it is beside the error.

#[kestrelon::main("Hello")]
fn main() {}
