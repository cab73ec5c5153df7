//@ errors: 1
// The attribute names the program's entry point: under another name, the
// function stays beside the error, and so does an empty `main`.

#[kestrelon::main("Hello")]
async fn start() {}
