//@ exit: 1
//@ stderr-contains: [error] Error: "boom"
// A main that returns an error logs it and exits with status 1, and the
// window does not go on as if nothing happened.

#[kestrelon::main("Result")]
async fn main() -> Result<(), String> {
    println!("failing");
    Err("boom".to_string())
}
