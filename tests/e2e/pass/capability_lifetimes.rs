// A field's result borrows from a parameter: the method keeps that meaning
// rather than borrowing from `&self`, as its own elision would, with a
// lifetime of its own that shadows none that the field's type binds.

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::CapabilityTrait;

#[derive(CapabilityTrait)]
pub struct Text {
    pub first_word: fn(node: HandleUntyped, text: &str) -> &str,
    pub pick: fn(node: HandleUntyped, pair: (u8, &mut Vec<u8>)) -> Option<&mut u8>,
    pub apply: fn(node: HandleUntyped, change: for<'a> fn(&'a str) -> &'a str, text: &str) -> &str,
}

fn first_word(_: HandleUntyped, text: &str) -> &str {
    text.split(' ').next().unwrap_or("")
}

fn pick(_: HandleUntyped, pair: (u8, &mut Vec<u8>)) -> Option<&mut u8> {
    pair.1.get_mut(pair.0 as usize)
}

fn apply(_: HandleUntyped, change: for<'a> fn(&'a str) -> &'a str, text: &str) -> &str {
    change(text)
}

fn main() {
    let word = {
        let text = NodeWith { node: HandleUntyped(1), capability: Text { first_word, pick, apply } };
        text.first_word("hello world")
    };
    println!("{}", word);
    let text = NodeWith { node: HandleUntyped(1), capability: Text { first_word, pick, apply } };
    let mut numbers = vec![1, 2, 3];
    *text.pick((1, &mut numbers)).unwrap() = 20;
    println!("{:?}", numbers);
    println!("{}", text.apply(str::trim, "  trimmed  "));
}
