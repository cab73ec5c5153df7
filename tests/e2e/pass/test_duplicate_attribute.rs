//@ test
//@ stdout-contains: test result: ok. 1 passed
// A `#[test]` written under the attribute is its own: the test is registered once.

#[kestrelon::test]
#[test]
async fn registered_once() {}
