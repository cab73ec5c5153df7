//! A user's program: the config form of `main` with a renamed framework path
//! and a result, a capability table, and unit tests in a test module.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

/// The framework, under the name the program gives it.
mod engine {
    pub use kestrelon::*;
}

/// Capabilities of a moving node, in the field shapes the derive accepts.
#[derive(Clone, Copy, CapabilityTrait)]
pub struct Mover {
    /// Moves the node.
    pub advance: fn(node: HandleUntyped, dt: f32, _: u8),
    pub name: fn(node: HandleUntyped) -> &'static str,
    pub scale: fn(node: kestrelon::experimental::scene::HandleUntyped, by: (f32, f32)) -> (f32, f32),
}

fn advance(node: HandleUntyped, dt: f32, times: u8) {
    println!("advance {:?} by {} x{}", node, dt, times);
}

const fn name(_: HandleUntyped) -> &'static str {
    "mover"
}

fn scale(_: HandleUntyped, by: (f32, f32)) -> (f32, f32) {
    (by.0 * 2.0, by.1 * 2.0)
}

fn window_conf() -> kestrelon::Conf {
    kestrelon::Conf { window_title: "User".to_string(), ..kestrelon::Conf::default() }
}

#[kestrelon::main(window_conf)]
#[kestrelon(crate_rename = "engine")]
async fn main() -> Result<(), String> {
    let mover = NodeWith { node: HandleUntyped(3), capability: Mover { advance, name, scale } };
    mover.advance(0.5, 2);
    println!("{} {:?}", mover.name(), mover.scale((1.0, 2.0)));
    Ok(())
}

#[cfg(test)]
mod tests {
    use super::{name, HandleUntyped};

    #[kestrelon::test]
    async fn names_the_mover() {
        assert_eq!(name(HandleUntyped(1)), "mover");
    }

    /// Fails on purpose.
    #[kestrelon::test]
    #[should_panic(expected = "on purpose")]
    async fn panics() {
        panic!("on purpose");
    }

    #[kestrelon::test]
    #[ignore = "shows that an ignored test stays ignored"]
    async fn ignored() {
        panic!("an ignored test ran");
    }
}
