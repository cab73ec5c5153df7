//@ errors: 3
// A field whose type does not read gets its error, and reading resumes at the
// field after it, which keeps its method: the uses of that method resolve.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

#[derive(CapabilityTrait)]
pub struct Steps {
    pub no_node: fn(dt: f32),
    pub after_no_node: fn(node: HandleUntyped),
    pub no_parameters: fn() -> u8,
    pub after_no_parameters: fn(node: HandleUntyped) -> u8,
    pub not_a_function: Vec<fn(node: HandleUntyped, u8)>,
    pub after_not_a_function: fn(node: HandleUntyped, x: u8),
}

fn calls(steps: &NodeWith<Steps>) -> u8 {
    steps.after_no_node();
    steps.after_not_a_function(1);
    steps.after_no_parameters()
}

fn main() {
    let _ = calls;
}
