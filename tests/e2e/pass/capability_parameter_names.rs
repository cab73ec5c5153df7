// Names made up for unnamed parameters never clash with the user's own.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

#[derive(CapabilityTrait)]
pub struct Sums {
    pub sum: fn(node: HandleUntyped, __arg2: u8, _: u8, __arg3: u8, u8) -> u32,
}

fn sum(_: HandleUntyped, a: u8, b: u8, c: u8, d: u8) -> u32 {
    u32::from(a) * 1000 + u32::from(b) * 100 + u32::from(c) * 10 + u32::from(d)
}

fn main() {
    let sums = NodeWith { node: HandleUntyped(0), capability: Sums { sum } };
    println!("{}", sums.sum(1, 2, 3, 4));
}
