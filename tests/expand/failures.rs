// Every failure is reported where rustc reports it; the file is not printed.

#[kestrelon::main]
async fn main() {}

mod shapes {
    use kestrelon::CapabilityTrait;

    #[kestrelon::test]
    fn not_async() {}

    #[derive(Debug, CapabilityTrait)]
    pub struct Fields {
        pub f: fn(dt: f32),
    }
}

#[kestrelon::test]
async fn outer() {
    #[kestrelon::main("x")]
    async fn start() {}
}
