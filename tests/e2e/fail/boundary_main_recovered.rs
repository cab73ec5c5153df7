// A function without a body: rustc's parser reports it, recovers, and still
// hands the function to the attribute, which reports the missing body.

mod no_body {
    #[kestrelon::main("Hello")]
    async fn main;
}

fn main() {}
