//@ edition: 2015
//@ errors: 2
// In edition 2015 `async` is an identifier, so `async! {}` is a macro call
// that rustc's parser lets through: `async` is not followed by `fn`.

mod main_on_async_macro {
    #[kestrelon::main("Hello")]
    async! {}
}

mod test_on_async_macro {
    #[kestrelon::test]
    async! {}
}

fn main() {}
