//@ errors: 1
//! A crate that requires documentation: an undocumented field is rustc's
//! error at the field alone, as its method has a documentation of its own.
#![deny(missing_docs)]

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

/// How a node is drawn.
#[derive(CapabilityTrait)]
pub struct Drawable {
    /// Draws the node.
    pub draw: fn(node: HandleUntyped),
    pub undocumented: fn(node: HandleUntyped),
}

fn main() {
    let drawable = NodeWith { node: HandleUntyped(3), capability: Drawable { draw: |_| {}, undocumented: |_| {} } };
    drawable.draw();
    drawable.undocumented();
}
