//@ test
//@ min-rustc: 1.81
//@ stdout-contains: test unused_variable_expected ... ok
// A lint expectation on a wrapped test is met by the body it covers; on the
// generated test function it would go unfulfilled (an error here, where
// warnings are errors).

#[kestrelon::test]
#[expect(unused_variables)]
async fn unused_variable_expected() {
    let unused = 1;
}
