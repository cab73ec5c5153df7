//@ errors: 1
//@ min-rustc: 1.79
// The attribute on an item that is no function, in a program without a
// `main` of its own: the item stays, and a `main` stands beside it, so that
// rustc does not report the program's missing `main` (E0601).

#[kestrelon::main("Hello")]
#[allow(dead_code)]
struct Settings;
