//@ edition: 2015
// In edition 2015 `try` is an identifier: a field of that name keeps it in
// the derived trait, whose tokens are the user's own.

extern crate kestrelon;

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

#[derive(CapabilityTrait)]
pub struct Attempt {
    pub try: fn(node: HandleUntyped, times: u8) -> u8,
}

fn attempt(_: HandleUntyped, times: u8) -> u8 {
    times + 1
}

fn main() {
    let attempt = NodeWith { node: HandleUntyped(0), capability: Attempt { try: attempt } };
    println!("{}", attempt.try(2));
}
