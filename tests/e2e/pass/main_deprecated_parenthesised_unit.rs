// What a main is marked or declared with draws no diagnostic from the code
// that calls it (the build denies warnings): a deprecated main is called where
// `deprecated` is allowed, and `-> (())` is `()`, no result (E0308 in the
// generated code when it was taken for one).

#[kestrelon::main("Deprecated")]
#[deprecated = "a new entry point is coming"]
#[allow(unused_parens)]
async fn main() -> (()) {
    println!("a deprecated main returns a parenthesised unit");
}
