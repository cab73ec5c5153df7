//@ errors: 1
// Without an argument, the error is the only one: the function stays, and
// the compiler finds a `main` that is not async.

#[kestrelon::main]
async fn main() {
    let _body_is_still_analysed: u8 = 1;
}
