// The configuration function named by its path: the whole path counts, also
// where a function of the path's first name is in scope.

mod config {
    pub fn window_conf() -> kestrelon::Conf {
        kestrelon::Conf { window_title: "By path".to_string(), ..kestrelon::Conf::default() }
    }
}

#[allow(dead_code)]
fn config() -> kestrelon::Conf {
    unreachable!("the path's first name is not the function")
}

#[kestrelon::main(config::window_conf)]
async fn main() {
    println!("inside main");
}
