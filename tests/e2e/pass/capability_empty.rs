// A capability table without fields gives a trait without methods.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};

#[derive(kestrelon::CapabilityTrait)]
pub struct Empty {}

fn main() {
    let node = NodeWith { node: HandleUntyped(1), capability: Empty {} };
    fn takes<T: EmptyTrait>(_: &T) {}
    takes(&node);
    println!("{:?}", node.node);
}
