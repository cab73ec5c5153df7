// Where a use counts, and how the derive leaves the derive list.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

#[derive(CapabilityTrait, Debug)]
pub struct First {}

#[derive(Debug, CapabilityTrait)]
pub struct Last {}

#[derive(Debug, ::kestrelon::CapabilityTrait, Clone)]
pub struct Middle {}

#[derive(CapabilityTrait,)] pub struct Only { pub f: fn(node: HandleUntyped) }

// Written in a macro's input, a use is not an item yet: it stays as written.
macro_rules! tests {
    ($($name:ident),*) => {
        $(#[kestrelon::test] async fn $name() {})*
    };
}
tests!(one, two);

/// Raw strings, lifetimes and comments in the copied function.
#[kestrelon::test(these tokens are never read)]
async fn keeps_tokens<'a>() -> Result<(), &'a str> /* why not */ {
    let text = r#"#[kestrelon::main("not a use")]"#;
    println!("{}", text); // a comment
    Ok(())
}

fn main() {
    let node = NodeWith { node: HandleUntyped(1), capability: Only { f: |_| {} } };
    node.f();
}
