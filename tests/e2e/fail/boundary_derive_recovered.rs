// Fields that rustc's parser reports, recovers from, and still hands to the
// derive: each ends the expansion with a clear message beside rustc's own.

use kestrelon::experimental::scene::HandleUntyped;
use kestrelon::CapabilityTrait;

#[derive(CapabilityTrait)]
pub struct EmptyParameter { pub f: fn(node: HandleUntyped, , u8) }

#[derive(CapabilityTrait)]
pub struct NoReturnType { pub f: fn(node: HandleUntyped) ->, }

#[derive(CapabilityTrait)]
pub struct MinusAlone { pub f: fn(node: HandleUntyped) - u8, }

#[derive(CapabilityTrait)]
pub struct MinusLast { pub f: fn(node: HandleUntyped) - }

#[derive(CapabilityTrait)]
pub struct SemicolonAfterParameters { pub f: fn(node: HandleUntyped); }

#[derive(CapabilityTrait)]
pub struct NoType { pub f: }

#[derive(CapabilityTrait)]
pub struct NoParameterList { pub f: fn }

#[derive(CapabilityTrait)]
pub struct NoParameterGroup { pub f: fn u8, }

#[derive(CapabilityTrait)]
pub struct NoFieldName { pub }

#[derive(CapabilityTrait)]
pub struct CommaForName { pub, }

fn main() {}
