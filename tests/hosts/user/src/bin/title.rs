//! The title form of `main`, public, with a test beside it at the top level.

#[kestrelon::main("Title")]
pub async fn main() {
    println!("in the window");
}

#[kestrelon::test]
async fn opens_a_window() {}
