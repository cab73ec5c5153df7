//@ test
//@ stdout-contains: test switched_off ... ignored
//@ stdout-contains: test result: ok. 1 passed; 0 failed; 1 ignored
// An ignored wrapped test is reported ignored and does not run.

#[kestrelon::test]
#[ignore]
async fn switched_off() {
    panic!("an ignored test ran");
}

#[kestrelon::test]
async fn runs() {}
