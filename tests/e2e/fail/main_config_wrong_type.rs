//@ errors: 1
// A configuration function of the wrong type is reported at its name.

fn window_conf() -> String {
    String::new()
}

#[kestrelon::main(window_conf)]
async fn main() {}
