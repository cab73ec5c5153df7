//@ errors: 1
// rustc's parser lets a suffix after the `crate_rename` string through; it
// stays on the value, as every suffix of a literal does. A suffix that ends
// past ASCII is taken off by whole characters, so that the message is text.

mod suffix_past_ascii {
    #[kestrelon::main("Hello")]
    #[kestrelon(crate_rename = "engine"é)]
    async fn main() {}
}

fn main() {}
