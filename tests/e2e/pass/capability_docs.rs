//! A crate that requires documentation can derive a capability trait: the
//! trait is documented, and each method carries its field's documentation.
#![deny(missing_docs)]

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

/// How a node is drawn.
#[derive(CapabilityTrait)]
pub struct Drawable {
    /// Draws the node.
    pub draw: fn(node: HandleUntyped),
    /// Only where it is configured in.
    #[cfg(any())]
    pub never: fn(node: HandleUntyped),
}

fn main() {
    let drawable = NodeWith { node: HandleUntyped(3), capability: Drawable { draw: |node| println!("draw {:?}", node) } };
    drawable.draw();
}
