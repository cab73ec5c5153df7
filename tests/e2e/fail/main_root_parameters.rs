//@ errors: 1
// `main` is called without arguments: parameters are the user's mistake,
// reported at the first of them.

#[kestrelon::main("Hello")]
async fn main(args: Vec<String>) {
    println!("{:?}", args);
}
