// Where a use counts, and how the derive leaves the derive list.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

#[derive(Debug)]
pub struct First {}
pub trait FirstTrait {}
impl FirstTrait for NodeWith<First> {}

#[derive(Debug)]
pub struct Last {}
pub trait LastTrait {}
impl LastTrait for NodeWith<Last> {}

#[derive(Debug, Clone)]
pub struct Middle {}
pub trait MiddleTrait {}
impl MiddleTrait for NodeWith<Middle> {}

pub struct Only { pub f: fn(node: HandleUntyped) }
pub trait OnlyTrait {
    fn f(&self) -> ();
}
impl OnlyTrait for NodeWith<Only> {
    fn f(&self) -> () {
        (self.capability.f)(self.node)
    }
}

// Written in a macro's input, a use is not an item yet: it stays as written.
macro_rules! tests {
    ($($name:ident),*) => {
        $(#[kestrelon::test] async fn $name() {})*
    };
}
tests!(one, two);

#[test]
/// Raw strings, lifetimes and comments in the copied function.
fn keeps_tokens() {
    let _lock = unsafe {
        let mutex = kestrelon::test::ONCE.call_once(|| {
            kestrelon::test::MUTEX = Some(std::sync::Mutex::new(()));
        });
        kestrelon::test::MUTEX.as_mut().unwrap().lock()
    };
    kestrelon::Window::new("test", keeps_tokens_async());
}
#[cfg(test)]
async fn keeps_tokens_async<'a>() -> Result<(), &'a str> /* why not */ {
    let text = r#"#[kestrelon::main("not a use")]"#;
    println!("{}", text); // a comment
    Ok(())
}

fn main() {
    let node = NodeWith { node: HandleUntyped(1), capability: Only { f: |_| {} } };
    node.f();
}
