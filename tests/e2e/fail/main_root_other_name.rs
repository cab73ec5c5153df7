//@ errors: 1
//@ min-rustc: 1.79
// The attribute names the program's entry point: under another name, the
// function stays beside the error, and so does a `main`, which a glob import
// brings (rustc takes an imported `main` from 1.79 on; before, it reports
// E0658 for it).

#[kestrelon::main("Hello")]
async fn start() {}
