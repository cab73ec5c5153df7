// A path from the crate root names the configuration function too.

mod settings {
    pub mod window {
        pub fn conf() -> kestrelon::Conf {
            kestrelon::Conf { window_title: "From the root".to_string(), ..kestrelon::Conf::default() }
        }
    }
}

#[kestrelon::main(crate::settings::window::conf)]
async fn main() {}
