//@ errors: 1
// The attribute on another function than the program's own `fn main`: the
// `main` that stands beside the error gives way to the program's, as a glob
// import does, instead of clashing with it (E0428).

#[kestrelon::main("Hello")]
async fn start() {}

fn main() {}
