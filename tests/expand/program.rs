//! A program that uses every macro, in the places a program puts them.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};

/// The window's configuration.
fn window_conf() -> kestrelon::Conf {
    kestrelon::Conf { window_title: "Expanded".to_string(), ..Default::default() }
}

/// Capabilities of a moving node.
#[derive(Clone, Copy, kestrelon::CapabilityTrait)]
pub struct Mover {
    /// Advances the node by `dt` seconds.
    pub update: fn(node: HandleUntyped, dt: f32),
    pub size: fn(node: HandleUntyped) -> f32,
}

mod engine {
    pub use kestrelon::*;
}

/// Starts the program.
#[kestrelon::main(window_conf)]
#[kestrelon(crate_rename = "engine")]
async fn main() -> Result<(), String> {
    // The user's comments and layout stay as written.
    let mover = NodeWith { node: HandleUntyped(7), capability: make_mover() };
    mover.update(0.5);
    println!("size {}", mover.size());
    Ok(())
}

fn make_mover() -> Mover {
    fn update(_node: HandleUntyped, _dt: f32) {}
    fn size(_node: HandleUntyped) -> f32 {
        1.5
    }
    Mover { update, size }
}

#[cfg(test)]
mod tests {
    use super::*;
    use kestrelon::CapabilityTrait;

    #[kestrelon::test]
    #[should_panic(expected = "on purpose")]
    async fn panics() {
        panic!("on purpose");
    }

    #[kestrelon::test]
    async fn nested_derive() {
        #[derive(CapabilityTrait)]
        #[allow(dead_code)]
        pub struct Local {
            pub ping: fn(node: HandleUntyped, times: u32) -> u32,
        }
        let _ = make_mover();
    }
}
