//@ errors: 2
// A main may return `()`, `!` or a result: another return type is rustc's own
// type error, at the return type.

mod exit_code {
    #[kestrelon::main("Exit code")]
    pub async fn main() -> std::process::ExitCode {
        std::process::ExitCode::SUCCESS
    }
}

mod opaque {
    #[kestrelon::main("Opaque")]
    pub async fn main() -> impl std::fmt::Debug {
        "debug"
    }
}

fn main() {}
