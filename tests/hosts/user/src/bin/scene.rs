//! The derive alone, as every edition has it (2015 has no `async fn`, so
//! neither attribute applies there).

extern crate kestrelon;

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

#[derive(CapabilityTrait)]
pub struct Counter {
    pub count: fn(node: HandleUntyped) -> u64,
    pub reset: fn(node: HandleUntyped),
}

fn count(node: HandleUntyped) -> u64 {
    node.0
}

fn reset(_: HandleUntyped) {}

fn main() {
    let counter = NodeWith { node: HandleUntyped(5), capability: Counter { count, reset } };
    counter.reset();
    println!("{}", counter.count());
}
