//! A program that uses every macro, in the places a program puts them.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};

/// The window's configuration.
fn window_conf() -> kestrelon::Conf {
    kestrelon::Conf { window_title: "Expanded".to_string(), ..Default::default() }
}

/// Capabilities of a moving node.
#[derive(Clone, Copy)]
pub struct Mover {
    /// Advances the node by `dt` seconds.
    pub update: fn(node: HandleUntyped, dt: f32),
    pub size: fn(node: HandleUntyped) -> f32,
}
pub trait MoverTrait {
    fn update(&self, dt: f32) -> ();
    fn size(&self) -> f32;
}
impl MoverTrait for NodeWith<Mover> {
    fn update(&self, dt: f32) -> () {
        (self.capability.update)(self.node, dt)
    }
    fn size(&self) -> f32 {
        (self.capability.size)(self.node)
    }
}

mod engine {
    pub use kestrelon::*;
}

fn main() {
    engine::Window::from_config(window_conf(), async {
        if let Err(err) = amain().await {
            engine::logging::error!("Error: {:?}", err);
            #[cfg(not(target_arch = "wasm32"))]
            ::std::process::exit(1);
        }
    });
}
async fn amain() -> Result<(), String> {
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

    #[test]
    #[should_panic(expected = "on purpose")]
    fn panics() {
        let _lock = unsafe {
            let mutex = kestrelon::test::ONCE.call_once(|| {
                kestrelon::test::MUTEX = Some(std::sync::Mutex::new(()));
            });
            kestrelon::test::MUTEX.as_mut().unwrap().lock()
        };
        kestrelon::Window::new("test", panics_async());
    }
    #[cfg(test)]
    async fn panics_async() {
        panic!("on purpose");
    }

    #[test]
    fn nested_derive() {
        let _lock = unsafe {
            let mutex = kestrelon::test::ONCE.call_once(|| {
                kestrelon::test::MUTEX = Some(std::sync::Mutex::new(()));
            });
            kestrelon::test::MUTEX.as_mut().unwrap().lock()
        };
        kestrelon::Window::new("test", nested_derive_async());
    }
    #[cfg(test)]
    async fn nested_derive_async() {
        #[allow(dead_code)]
        pub struct Local {
            pub ping: fn(node: HandleUntyped, times: u32) -> u32,
        }
        pub trait LocalTrait {
            fn ping(&self, times: u32) -> u32;
        }
        impl LocalTrait for NodeWith<Local> {
            fn ping(&self, times: u32) -> u32 {
                (self.capability.ping)(self.node, times)
            }
        }
        let _ = make_mover();
    }
}
