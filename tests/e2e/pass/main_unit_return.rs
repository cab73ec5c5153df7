// `-> ()` declares no result: main runs as without a return type.

#[kestrelon::main("Unit")]
async fn main() -> () {
    println!("returns unit");
}
