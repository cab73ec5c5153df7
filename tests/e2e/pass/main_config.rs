// The config form: the named function's `Conf` opens the window. Leading
// attributes (a doc comment, a lint level) are accepted and dropped.

fn window_conf() -> kestrelon::Conf {
    kestrelon::Conf { window_title: "Configured".to_string(), window_width: 320, window_height: 200 }
}

/// The program.
#[allow(unused_variables)]
#[kestrelon::main(window_conf)]
pub async fn main() {
    println!("inside main");
}
