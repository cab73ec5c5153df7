//@ errors: 5
// Functions that `#[kestrelon::main]` rejects, each with the reason. A
// malformed function is reported before a missing argument.

mod not_async {
    #[kestrelon::main("Hello")]
    fn main() {}
}

mod restricted_visibility {
    #[kestrelon::main("Hello")]
    pub(crate) async fn main() {}
}

mod unsafe_function {
    #[kestrelon::main("Hello")]
    async unsafe fn main() {}
}

mod other_name {
    #[kestrelon::main("Hello")]
    async fn start() {}
}

mod malformed_and_no_argument {
    #[kestrelon::main]
    fn main() {}
}

fn main() {}
