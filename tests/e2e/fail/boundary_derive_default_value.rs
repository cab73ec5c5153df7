// rustc's parser reads a default field value, an unstable feature, and hands
// the struct to the derive: after the parameter list comes `=`, where `,` or
// `->` belongs.

use kestrelon::experimental::scene::HandleUntyped;
use kestrelon::CapabilityTrait;

#[derive(CapabilityTrait)]
pub struct WithDefault {
    pub f: fn(node: HandleUntyped) = forget,
}

fn forget(_: HandleUntyped) {}

fn main() {}
