//! The derive alone, as every edition has it (2015 has no `async fn`, so
//! neither attribute applies there).

extern crate kestrelon;

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

#[derive(CapabilityTrait)]
pub struct Counter {
    pub count: fn(node: HandleUntyped) -> u64,
    pub reset: fn(node: HandleUntyped),
}

fn count(node: HandleUntyped) -> u64 {
    node.0
}

fn reset(_: HandleUntyped) {}

/// Fields whose methods repeat what clippy finds of the fields.
///
/// Many parameters, a parameter named `_dt` that the implementation passes
/// on, types that clippy finds complex (which it reports at the fields), and
/// `Self` and a lifetime of its own in a type.
#[derive(CapabilityTrait, Clone, Copy)]
pub struct Motion {
    pub place: fn(node: HandleUntyped, x: f32, y: f32, z: f32, yaw: f32, pitch: f32, roll: f32, scale: f32) -> f32,
    pub step: fn(node: HandleUntyped, _dt: f32) -> f32,
    pub chain: fn(node: HandleUntyped, steps: Vec<Box<dyn Fn(Vec<(f32, f32)>) -> Vec<(f32, f32)>>>) -> Option<Vec<(f32, f32)>>,
    pub with: fn(node: HandleUntyped, keep: for<'a> fn(&'a Self) -> &'a Self, pick: &Self) -> &Self,
}

fn place(_: HandleUntyped, x: f32, y: f32, z: f32, yaw: f32, pitch: f32, roll: f32, scale: f32) -> f32 {
    (x + y + z + yaw + pitch + roll) * scale
}

fn step(_: HandleUntyped, dt: f32) -> f32 {
    dt * 2.0
}

fn chain(_: HandleUntyped, steps: Vec<Box<dyn Fn(Vec<(f32, f32)>) -> Vec<(f32, f32)>>>) -> Option<Vec<(f32, f32)>> {
    Some(steps.iter().fold(vec![(1.0, 2.0)], |points, step| step(points)))
}

fn with(_: HandleUntyped, keep: for<'a> fn(&'a Motion) -> &'a Motion, pick: &Motion) -> &Motion {
    keep(pick)
}

fn main() {
    let counter = NodeWith { node: HandleUntyped(5), capability: Counter { count, reset } };
    counter.reset();
    println!("{}", counter.count());

    let motion = Motion { place, step, chain, with };
    let node = NodeWith { node: HandleUntyped(1), capability: motion };
    let swapped: Box<dyn Fn(Vec<(f32, f32)>) -> Vec<(f32, f32)>> =
        Box::new(|points| points.into_iter().map(|(x, y)| (y, x)).collect());
    let kept = node.with(|kept| kept, &motion);
    println!("{} {} {:?} {}", node.place(1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 2.0), node.step(0.5),
             node.chain(vec![swapped]), (kept.step)(HandleUntyped(1), 1.0));
}
