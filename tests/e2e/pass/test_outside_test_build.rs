// A wrapped test at the top of a crate, built as an ordinary program: the test
// and the async function it runs are both gone, so nothing is left unused
// (warnings are errors here).

#[kestrelon::test]
async fn checks_something() {
    helper_for_tests_only();
}

#[cfg(test)]
fn helper_for_tests_only() {}

fn main() {
    println!("built without the test");
}
