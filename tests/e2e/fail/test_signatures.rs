//@ test
//@ errors: 2
// A test is called without arguments and without type annotations: its
// parameters and type parameters are the user's mistakes, each one error.

#[kestrelon::test]
async fn takes_a_parameter(count: u32) {
    assert_eq!(count, 0);
}

#[kestrelon::test]
async fn has_a_type_parameter<T: Default>() {
    let _ = T::default();
}
