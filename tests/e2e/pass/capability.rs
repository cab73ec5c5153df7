// A capability table with fields of many shapes: the derived trait forwards
// each call, with the node, to the field's function pointer.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;
use std::time::Duration;

/// Capabilities of a moving node.
#[derive(CapabilityTrait)]
pub struct Mover {
    /// Advances the node.
    pub update: fn(node: HandleUntyped, dt: f32),
    pub move_by: fn(node: HandleUntyped, x: f32, y: f32),
    pub size: fn(node: HandleUntyped) -> f32,
    pub wait: fn(_: kestrelon::experimental::scene::HandleUntyped, std::time::Duration, _: u8) -> Option<Duration>,
    pub label: fn(node: HandleUntyped) -> &'static str,
    pub bounds: fn(node: HandleUntyped, scale: (f32, f32)) -> (f32, f32),
    pub apply: fn(node: HandleUntyped, f: fn(u32) -> u32) -> Vec<Box<dyn Fn(u32) -> u32>>,
    pub tags: fn(node: HandleUntyped, lookup: std::collections::HashMap<u32, String>) -> Vec<String>,
    pub last: fn(node: HandleUntyped)
}

fn update(node: HandleUntyped, dt: f32) {
    println!("update {:?} {}", node, dt);
}
fn move_by(node: HandleUntyped, x: f32, y: f32) {
    println!("move_by {:?} {} {}", node, x, y);
}
fn size(node: HandleUntyped) -> f32 {
    println!("size {:?}", node);
    2.5
}
fn wait(node: HandleUntyped, time: Duration, times: u8) -> Option<Duration> {
    println!("wait {:?} {:?} {}", node, time, times);
    Some(time * times as u32)
}
fn label(node: HandleUntyped) -> &'static str {
    println!("label {:?}", node);
    "mover"
}
fn bounds(node: HandleUntyped, scale: (f32, f32)) -> (f32, f32) {
    println!("bounds {:?} {:?}", node, scale);
    (scale.0 * 2.0, scale.1 * 2.0)
}
fn apply(node: HandleUntyped, f: fn(u32) -> u32) -> Vec<Box<dyn Fn(u32) -> u32>> {
    println!("apply {:?} {}", node, f(1));
    vec![Box::new(move |x| f(x) + 1)]
}
fn tags(node: HandleUntyped, lookup: std::collections::HashMap<u32, String>) -> Vec<String> {
    println!("tags {:?} {}", node, lookup.len());
    lookup.into_values().collect()
}
fn last(node: HandleUntyped) {
    println!("last {:?}", node);
}

fn main() {
    let mover = NodeWith {
        node: HandleUntyped(42),
        capability: Mover { update, move_by, size, wait, label, bounds, apply, tags, last },
    };
    mover.update(0.5);
    mover.move_by(1.0, -2.0);
    println!("-> {}", mover.size());
    println!("-> {:?}", mover.wait(Duration::from_millis(3), 2));
    println!("-> {}", mover.label());
    println!("-> {:?}", mover.bounds((1.0, 1.5)));
    println!("-> {}", (mover.apply(|x| x * 10))[0](4));
    let mut lookup = std::collections::HashMap::new();
    lookup.insert(1, "one".to_string());
    println!("-> {:?}", mover.tags(lookup));
    mover.last();
}
