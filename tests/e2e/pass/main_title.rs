// The title form: the window opens with the literal as its title and runs main.

#[kestrelon::main("Hello, \"world\"")]
async fn main() {
    println!("inside main");
}
