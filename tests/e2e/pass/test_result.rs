//@ test
//@ stdout-contains: test result: ok. 2 passed
// A wrapped test may return a result, as a `#[test]` may: `Ok` passes.

#[kestrelon::test]
async fn returns_ok() -> Result<(), String> {
    Ok(())
}

#[kestrelon::test]
async fn uses_the_question_mark() -> Result<(), std::num::ParseIntError> {
    let number: u32 = "42".parse()?;
    assert_eq!(number, 42);
    Ok(())
}
