// Generated code takes the indent of the item it replaces; a line break
// inside a literal, and the user's attributes, stay exactly as written.

mod window {
    mod inner {
        #[kestrelon::main("two
lines")]
        async fn main() -> Result<(), String> {
            Ok(())
        }
    }
}

mod tests {
    /** A block doc comment,
        over two lines. */
    #[kestrelon::test]
    #[cfg_attr(all(), allow(unused_variables))]
    async fn documented() {
        let unused = r"a raw
string";
    }
}
