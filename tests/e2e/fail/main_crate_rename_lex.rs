//@ errors: 5
// `crate_rename` values that are not valid tokens. Handed to rustc's parser,
// each would make it panic, report an internal compiler error or print its own
// diagnostic; the macro reports a clear error instead.

mod unclosed_delimiter {
    #[kestrelon::main("Hello")]
    #[kestrelon(crate_rename = "engine(")]
    async fn main() {}
}

mod mismatched_delimiter {
    #[kestrelon::main("Hello")]
    #[kestrelon(crate_rename = "engine(]")]
    async fn main() {}
}

mod stray_backslash {
    #[kestrelon::main("Hello")]
    #[kestrelon(crate_rename = "engine\\gfx")]
    async fn main() {}
}

mod unterminated_string {
    #[kestrelon::main("Hello")]
    #[kestrelon(crate_rename = "engine\"")]
    async fn main() -> Result<(), ()> { Ok(()) }
}

mod unterminated_comment {
    #[kestrelon::main("Hello")]
    #[kestrelon(crate_rename = "engine /* gfx")]
    async fn main() {}
}

fn main() {}
