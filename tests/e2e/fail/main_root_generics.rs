//@ errors: 1
// `main` is called without type annotations: a type parameter is the user's
// mistake, reported where it is declared.

#[kestrelon::main("Hello")]
async fn main<T: Default>() {
    let _ = T::default();
}
