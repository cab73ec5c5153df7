// A struct that the derive reads as more trees than the handles of a
// stream's trees can number (65,536): 2^16 attributes, of two trees each,
// stand before its name. Its fields still get their methods.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};

// Doubles the attributes once for each `x`, then puts them on the struct.
macro_rules! doubled {
    ([] $($attributes:tt)*) => {
        #[derive(kestrelon::CapabilityTrait)]
        $($attributes)*
        pub struct Long {
            pub size: fn(node: HandleUntyped, by: u32) -> u32,
        }
    };
    ([x $($rest:tt)*] $($attributes:tt)*) => {
        doubled! { [$($rest)*] $($attributes)* $($attributes)* }
    };
}

doubled! { [x x x x x x x x x x x x x x x x] #[doc = ""] }

fn main() {
    let node = NodeWith { node: HandleUntyped(3), capability: Long { size: |node, by| node.0 as u32 * by } };
    println!("{}", node.size(7));
}
