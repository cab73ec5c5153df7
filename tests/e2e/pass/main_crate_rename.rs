//@ exit: 1
//@ stderr-contains: [error] Error: 7
// `crate_rename` makes the generated code reach the framework through another
// path, for both the window and the logging macro; the later option wins.

mod engine {
    pub mod gfx {
        pub use kestrelon::*;
    }
}

#[kestrelon::main("Renamed")]
#[kestrelon(crate_rename = "nowhere")]
#[kestrelon(crate_rename = "engine::gfx")]
async fn main() -> Result<(), u32> {
    println!("through engine::gfx");
    Err(7)
}
