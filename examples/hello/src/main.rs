//! The smallest kestrelon program: an async main in a window titled "Hello".

#[kestrelon::main("Hello")]
async fn main() {
    println!("Hello from inside the window");
}
