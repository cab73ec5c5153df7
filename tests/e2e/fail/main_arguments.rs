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
