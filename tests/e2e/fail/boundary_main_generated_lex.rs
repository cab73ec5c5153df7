//@ errors: 1
// A `crate_rename` value that forms valid tokens on its own, a doc comment,
// but swallows the rest of the generated line: the generated code does not
// lex, which the macro reports rather than handing it to rustc's parser.

mod doc_comment {
    #[kestrelon::main("Hello")]
    #[kestrelon(crate_rename = "/// engine")]
    async fn main() -> Result<(), ()> { Ok(()) }
}

fn main() {}
