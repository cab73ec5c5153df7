// A struct with a raw name gives its trait the name without `r#`, as the
// name of any other item made of it would be; a raw field name stays raw.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

#[derive(CapabilityTrait)]
pub struct r#Filter {
    pub r#type: fn(node: HandleUntyped) -> &'static str,
    pub keeps: fn(node: HandleUntyped, value: u8) -> bool,
}

fn check<T: FilterTrait>(filter: &T) -> bool {
    filter.keeps(3)
}

fn main() {
    let filter = NodeWith { node: HandleUntyped(0), capability: Filter { r#type: |_| "odd", keeps: |_, value| value > 2 } };
    println!("{} {}", filter.r#type(), check(&filter));
}
