// Names made up for unnamed parameters, and for a parameter whose name an
// earlier one has (a function pointer's type may repeat one, a method may
// not), never clash with the user's own.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

#[derive(CapabilityTrait)]
pub struct Sums {
    pub sum: fn(node: HandleUntyped, __arg2: u8, _: u8, __arg3: u8, u8) -> u32,
    pub difference: fn(node: HandleUntyped, x: i32, x: i32, r#x: __arg2) -> i32,
}

#[allow(non_camel_case_types)]
type __arg2 = i32;

fn difference(_: HandleUntyped, a: i32, b: i32, c: i32) -> i32 {
    a - b - c
}

fn sum(_: HandleUntyped, a: u8, b: u8, c: u8, d: u8) -> u32 {
    u32::from(a) * 1000 + u32::from(b) * 100 + u32::from(c) * 10 + u32::from(d)
}

fn main() {
    let sums = NodeWith { node: HandleUntyped(0), capability: Sums { sum, difference } };
    println!("{}", sums.sum(1, 2, 3, 4));
    println!("{}", sums.difference(10, 3, 2));
}
