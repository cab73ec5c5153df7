//@ errors: 6
// A framework path is a path: anything else is refused, at the value, which
// the message shows.

mod code {
    #[kestrelon::main("Hello")]
    #[kestrelon(crate_rename = "{ std::process::exit(3) }; kestrelon")]
    async fn main() {}
}

mod comment {
    #[kestrelon::main("Hello")]
    #[kestrelon(crate_rename = "engine // x")]
    async fn main() {}
}

mod trailing_separator {
    #[kestrelon::main("Hello")]
    #[kestrelon(crate_rename = "engine::")]
    async fn main() {}
}

mod empty {
    #[kestrelon::main("Hello")]
    #[kestrelon(crate_rename = "")]
    async fn main() {}
}

mod raw_string {
    #[kestrelon::main("Hello")]
    #[kestrelon(crate_rename = r"engine")]
    async fn main() {}
}

mod byte_string {
    #[kestrelon::main("Hello")]
    #[kestrelon(crate_rename = b"engine")]
    async fn main() {}
}

fn main() {}
