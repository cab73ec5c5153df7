//@ errors: 6
// A message shows the tokens at fault as Rust is written, whatever their
// spacing in the source, and at most 100 characters of them, then `...`.

use kestrelon::experimental::scene::NodeWith;

macro_rules! m {
    () => {
        1
    };
}

#[derive(kestrelon::CapabilityTrait)]
pub struct Shown {
    pub spaced: Vec < & 'static str >,
    pub path: std :: collections :: HashMap < u8 , * const u8 >,
    pub array: [u8; m!()],
    pub bounded: Box<dyn Fn(&u8) -> Option<u8> + Send>,
    pub long: (u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8),
}

// A type that a declarative macro hands over is an invisible group, which
// shows as its contents.
macro_rules! typed {
    ($type:ty) => {
        #[derive(kestrelon::CapabilityTrait)]
        pub struct Typed {
            pub typed: $type,
        }
    };
}

typed!(Vec<u8>);

fn main() {}
