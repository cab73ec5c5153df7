// A game loop that never returns (`-> !`, as Rust's own `fn main` may be)
// runs in the window.

#[kestrelon::main("Game")]
async fn main() -> ! {
    let mut frame = 0;
    loop {
        frame += 1;
        println!("frame {}", frame);
        if frame == 3 {
            std::process::exit(0);
        }
    }
}
