//@ errors: 2
// An attribute on a macro call whose path begins with `::`: rustc's parser
// lets the item through, and its first token is a `:` where the attributes
// and the function belong.

mod main_on_a_macro_call {
    #[kestrelon::main("Hello")]
    ::core::stringify! {}
}

mod test_on_a_macro_call {
    #[kestrelon::test]
    ::core::stringify! {}
}

fn main() {}
