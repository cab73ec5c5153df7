//@ errors: 1
// A misspelt configuration function is reported at its name, and the
// compiler's suggestion replaces the name alone.

fn window_conf() -> kestrelon::Conf {
    kestrelon::Conf::default()
}

#[kestrelon::main(window_cnf)]
async fn main() {}
