// `Self` in a field's type is the struct, at any depth and inside a
// `macro_rules!` fragment; the trait's methods, where `Self` would be the
// implementing type, name the struct.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

macro_rules! shape {
    ($result:ty) => {
        #[derive(CapabilityTrait, Clone, Copy)]
        pub struct Shape {
            pub size: fn(node: HandleUntyped) -> u64,
            pub itself: fn(node: HandleUntyped) -> $result,
            pub pick: fn(node: HandleUntyped, other: &Self, keep: fn(&Self) -> bool) -> Option<Self>,
        }
    };
}

shape!(Self);

fn size(node: HandleUntyped) -> u64 {
    node.0
}

fn itself(_: HandleUntyped) -> Shape {
    Shape { size, itself, pick }
}

fn pick(_: HandleUntyped, other: &Shape, keep: fn(&Shape) -> bool) -> Option<Shape> {
    Some(*other).filter(keep)
}

fn main() {
    let shape = NodeWith { node: HandleUntyped(3), capability: itself(HandleUntyped(0)) };
    let same: Shape = shape.itself();
    let kept = shape.pick(&same, |_| true);
    println!("{} {}", shape.size(), kept.is_some());
}
