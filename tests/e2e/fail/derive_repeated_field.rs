//@ errors: 1
// A field declared twice is rustc's error alone: the repeated name gets no
// second method, and the first one's method resolves.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

#[derive(CapabilityTrait)]
pub struct Twice {
    pub update: fn(node: HandleUntyped),
    pub update: fn(node: HandleUntyped, dt: f32),
}

fn calls(twice: &NodeWith<Twice>) {
    twice.update();
}

fn main() {
    let _ = calls;
}
