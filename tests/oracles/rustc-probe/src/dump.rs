//! The canonical token dump of a proc_macro stream (the format of
//! `kestrelon-expand tokens`), shared by the tools that compare rustc's tokens
//! with the standalone host's. Written for rustc 1.63, the oldest compiler
//! that runs them.

use proc_macro::{Delimiter, Spacing, TokenStream, TokenTree};

/// The canonical dump: one line per tree, depth first, two spaces per level.
pub fn dump(stream: TokenStream) -> String {
    let mut out = String::new();
    let mut levels = vec![stream.into_iter()];
    while !levels.is_empty() {
        let depth = levels.len() - 1;
        let tree = match levels[depth].next() {
            Some(tree) => tree,
            None => {
                levels.pop();
                continue;
            }
        };
        out.push_str(&"  ".repeat(depth));
        match tree {
            TokenTree::Ident(ident) => out.push_str(&format!("ident {}\n", ident)),
            TokenTree::Punct(punct) => out.push_str(&format!(
                "punct {} {}\n",
                punct.as_char(),
                if punct.spacing() == Spacing::Joint { "joint" } else { "alone" }
            )),
            TokenTree::Literal(literal) => out.push_str(&format!("literal {}\n", literal)),
            TokenTree::Group(group) => {
                let delimiter = match group.delimiter() {
                    Delimiter::Parenthesis => "()",
                    Delimiter::Bracket => "[]",
                    Delimiter::Brace => "{}",
                    Delimiter::None => "none",
                };
                out.push_str(&format!("group {}\n", delimiter));
                levels.push(group.stream().into_iter());
            }
        }
    }
    out
}
