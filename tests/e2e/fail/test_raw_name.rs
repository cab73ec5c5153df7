//@ test
//@ errors: 1
// A raw test name cannot take the suffix `_async`: a clear error, where
// rustc's `Ident::new` would panic.

#[kestrelon::test]
async fn r#try() {}
