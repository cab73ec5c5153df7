// A main that returns a result and succeeds exits with status 0.

#[kestrelon::main("Result")]
async fn main() -> Result<(), String> {
    println!("working");
    Ok(())
}
