//@ errors: 2
// One mistake, one error: the fields that read well keep their methods, so
// that the uses of those still resolve.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

#[derive(CapabilityTrait)]
pub struct Many {
    pub f01: fn(node: HandleUntyped),
    pub f02: fn(node: HandleUntyped),
    pub f03: fn(node: HandleUntyped),
    pub f04: fn(node: HandleUntyped),
    pub f05: fn(node: HandleUntyped),
    pub f06: fn(node: HandleUntyped),
    pub f07: fn(node: HandleUntyped),
    f08: fn(node: HandleUntyped),
    pub f09: fn(node: HandleUntyped),
    pub f10: fn(node: HandleUntyped),
    pub f11: fn(node: HandleUntyped),
    pub f12: fn(node: HandleUntyped),
    pub f13: fn(node: HandleUntyped),
    pub f14: fn(node: HandleUntyped),
    pub f15: fn(node: HandleUntyped),
    pub f16: fn(node: HandleUntyped),
}

#[derive(CapabilityTrait)]
pub struct Moving {
    pub speed: f32,
    pub stop: fn(node: HandleUntyped),
}

fn calls(many: &NodeWith<Many>, moving: &NodeWith<Moving>) {
    many.f01();
    many.f08();
    many.f16();
    moving.stop();
}

fn main() {
    let _ = calls;
}
