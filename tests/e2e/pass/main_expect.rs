//@ min-rustc: 1.81
// A lint expectation on main is met by the body it covers; on the generated
// `fn main` it would go unfulfilled (an error here, where warnings are errors).

#[kestrelon::main("Expected")]
#[expect(unused_variables)]
async fn main() {
    let unused = 1;
}
