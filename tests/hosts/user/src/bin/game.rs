//! A game loop that never returns, in a crate without the prelude, with a
//! test that returns a result beside it.
#![no_implicit_prelude]

#[::kestrelon::main("Game")]
async fn main() -> ! {
    let mut frame = 0_u32;
    loop {
        frame += 1;
        if frame == 3 {
            ::std::process::exit(0);
        }
    }
}

#[::kestrelon::test]
async fn returns_a_result() -> ::std::result::Result<(), ::std::string::String> {
    ::std::result::Result::Ok(())
}
