//@ errors: 7
// Attribute arguments that `#[kestrelon::main]` rejects.

mod no_argument {
    #[kestrelon::main]
    async fn main() {}
}

mod empty_parentheses {
    #[kestrelon::main()]
    async fn main() {}
}

mod punctuation {
    #[kestrelon::main(-1)]
    async fn main() {}
}

mod group {
    #[kestrelon::main(("Hello"))]
    async fn main() {}
}

mod two_arguments {
    #[kestrelon::main("Hello", "again")]
    async fn main() {}
}

mod key_and_value {
    #[kestrelon::main(title = "Hello")]
    async fn main() {}
}

mod path_with_trailing_separator {
    #[kestrelon::main(config::)]
    async fn main() {}
}

fn main() {}
