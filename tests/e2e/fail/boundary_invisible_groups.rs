//@ test
//@ errors: 2
// A visibility that `macro_rules!` substitutes reaches the attribute as a
// group with invisible delimiters, not as the identifier `pub`.

macro_rules! wrapped_test {
    ($visibility:vis $name:ident) => {
        #[kestrelon::test]
        $visibility async fn $name() {}
    };
}

macro_rules! wrapped_main {
    ($visibility:vis) => {
        #[kestrelon::main("Hello")]
        $visibility async fn main() {}
    };
}

mod restricted_test {
    wrapped_test!(pub(crate) restricted);
}

mod restricted_main {
    wrapped_main!(pub(crate));
}
