// What a declarative macro hands over: fragments in invisible groups, which
// the macros read through and copy whole.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

pub struct Thing(pub u8);

macro_rules! capability {
    ($name:ident, $node:ty, $arg:ty) => {
        #[derive(CapabilityTrait)]
        pub struct $name {
            pub show: fn(node: $node, x: &$arg) -> String,
            pub thing: fn(node: $node, thing: $crate::Thing) -> u8,
        }
    };
}

capability!(Shows, HandleUntyped, dyn std::fmt::Debug + Send);

macro_rules! entry {
    ($visibility:vis, $title:literal) => {
        #[kestrelon::main($title)]
        $visibility async fn main() {
            let shows = NodeWith {
                node: HandleUntyped(5),
                capability: Shows { show: |_, x| format!("{:?}", x), thing: |_, thing| thing.0 },
            };
            println!("{} {}", shows.show(&"text"), shows.thing(Thing(9)));
        }
    };
}

entry!(, "Through a macro");
