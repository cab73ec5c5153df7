//@ errors: 14
// Items that `#[derive(CapabilityTrait)]` rejects, each with the reason.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

#[derive(CapabilityTrait)]
struct NotPublic {}

#[derive(CapabilityTrait)]
pub enum NotAStruct {}

#[derive(CapabilityTrait)]
pub(crate) struct RestrictedStruct {}

#[derive(CapabilityTrait)]
pub struct Generic<T> { pub f: fn(node: HandleUntyped) -> T }

#[derive(CapabilityTrait)]
pub struct Unit;

#[derive(CapabilityTrait)]
pub struct Tuple(pub fn(node: HandleUntyped));

#[derive(CapabilityTrait)]
pub struct PrivateField { f: fn(node: HandleUntyped) }

#[derive(CapabilityTrait)]
pub struct RestrictedField { pub(crate) f: fn(node: HandleUntyped) }

#[derive(CapabilityTrait)]
pub struct NotAFunction { pub f: u32 }

#[derive(CapabilityTrait)]
pub struct UnsafeFunction { pub f: unsafe fn(node: HandleUntyped) }

#[derive(CapabilityTrait)]
pub struct HigherRanked { pub f: for<'a> fn(node: HandleUntyped, x: &'a u8) -> &'a u8 }

#[derive(CapabilityTrait)]
pub struct NoParameters { pub f: fn() }

#[derive(CapabilityTrait)]
pub struct NodeNotFirst { pub f: fn(dt: f32, node: HandleUntyped) }

#[derive(CapabilityTrait)]
pub struct UnnamedNode { pub f: fn(HandleUntyped) }

fn main() {}
