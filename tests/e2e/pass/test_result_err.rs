//@ test
//@ exit: 101
//@ output-contains: Error: "the window showed nothing"
//@ stdout-contains: test returns_err ... FAILED
// A wrapped test that returns `Err` fails, and the error is shown.

#[kestrelon::test]
async fn returns_err() -> Result<(), String> {
    Err("the window showed nothing".to_string())
}
