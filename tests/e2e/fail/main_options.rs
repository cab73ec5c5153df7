//@ errors: 5
// Option attributes that `#[kestrelon::main]` rejects.

mod value_not_a_literal {
    #[kestrelon::main("Hello")]
    #[kestrelon(crate_rename = engine)]
    async fn main() {}
}

mod no_value_after_separator {
    #[kestrelon::main("Hello")]
    #[kestrelon(crate_rename =)]
    async fn main() {}
}

mod bare_option_attribute {
    #[kestrelon::main("Hello")]
    #[kestrelon]
    async fn main() {}
}

mod empty_option_group {
    #[kestrelon::main("Hello")]
    #[kestrelon()]
    async fn main() {}
}

mod option_path {
    #[kestrelon::main("Hello")]
    #[kestrelon::main("Again")]
    async fn main() {}
}

fn main() {}
