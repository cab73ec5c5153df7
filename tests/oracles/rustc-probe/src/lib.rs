//! `kestrelon_rustc_probe::dump_files!("LIST", "DIR");` reads the files named
//! in LIST, one path a line, lexes each whole text with rustc's own
//! `TokenStream::from_str` and writes, for the file on line N (from 0):
//!
//! - `DIR/N.tokens`: the canonical token dump (the format of
//!   `kestrelon-expand tokens`),
//! - `DIR/N.display`: the display text of the stream, as proc_macro prints a
//!   stream collected from the parsed trees,
//! - or `DIR/N.reject`: why from_str gave no stream (its error or a panic).
//!
//! from_str may also report an error without failing (an unknown escape, for
//! one); the compiler then exits with an error, which agree.py checks per file.

extern crate proc_macro;

mod dump;

use dump::dump;
use proc_macro::{TokenStream, TokenTree};
use std::fs;
use std::panic::{self, AssertUnwindSafe};
use std::path::Path;
use std::str::FromStr;

fn string_argument(tree: Option<TokenTree>) -> String {
    let text = tree.expect("dump_files! takes two string literals").to_string();
    text.trim_matches('"').to_string()
}

#[proc_macro]
pub fn dump_files(input: TokenStream) -> TokenStream {
    let mut arguments = input.into_iter().filter(|tree| !matches!(tree, TokenTree::Punct(_)));
    let list = string_argument(arguments.next());
    let dir = string_argument(arguments.next());
    let dir = Path::new(&dir);
    let paths = fs::read_to_string(&list).expect("the list of files");
    for (index, path) in paths.lines().enumerate() {
        let out = |extension: &str, text: &str| {
            fs::write(dir.join(format!("{}.{}", index, extension)), text).expect("write a dump");
        };
        let text = match fs::read(path).map(String::from_utf8) {
            Ok(Ok(text)) => text,
            Ok(Err(_)) => {
                out("reject", "not UTF-8");
                continue;
            }
            Err(error) => {
                out("reject", &format!("unreadable: {}", error));
                continue;
            }
        };
        let quiet = panic::take_hook();
        panic::set_hook(Box::new(|_| {}));
        let parsed = panic::catch_unwind(AssertUnwindSafe(|| TokenStream::from_str(&text)));
        panic::set_hook(quiet);
        match parsed {
            Ok(Ok(stream)) => {
                out("display", &stream.clone().into_iter().collect::<TokenStream>().to_string());
                out("tokens", &dump(stream));
            }
            Ok(Err(error)) => out("reject", &format!("lex error: {}", error)),
            Err(_) => out("reject", "from_str panicked"),
        }
    }
    TokenStream::new()
}

/// `kestrelon_rustc_probe::unicode_tables!("DIR");` writes rustc's own
/// character classes as `FIRST..LAST` lines of hexadecimal code points:
/// `DIR/xid_start` and `DIR/xid_continue` (what `Ident::new` accepts as an
/// identifier's first and later character) and `DIR/escaped` (what
/// `char::escape_debug` does not print as written).
#[proc_macro]
pub fn unicode_tables(input: TokenStream) -> TokenStream {
    let dir = string_argument(input.into_iter().next());
    let dir = Path::new(&dir);
    let span = proc_macro::Span::call_site();
    let quiet = panic::take_hook();
    panic::set_hook(Box::new(|_| {}));
    let accepts = |text: &str| {
        panic::catch_unwind(AssertUnwindSafe(|| proc_macro::Ident::new(text, span))).is_ok()
    };
    let mut start = Vec::new();
    let mut continues = Vec::new();
    let mut escaped = Vec::new();
    for code in 0..=0x10FFFFu32 {
        let Some(c) = char::from_u32(code) else { continue };
        if c.escape_debug().count() != 1 {
            escaped.push(code);
        }
        if c.is_ascii() {
            if c.is_ascii_alphabetic() || c == '_' {
                start.push(code);
            }
            if c.is_ascii_alphanumeric() || c == '_' {
                continues.push(code);
            }
            continue;
        }
        if accepts(&c.to_string()) {
            start.push(code);
        }
        if accepts(&format!("a{}", c)) {
            continues.push(code);
        }
    }
    panic::set_hook(quiet);
    for (name, codes) in [("xid_start", start), ("xid_continue", continues), ("escaped", escaped)] {
        fs::write(dir.join(name), ranges(&codes)).expect("write a table");
    }
    TokenStream::new()
}

fn ranges(codes: &[u32]) -> String {
    let mut out = String::new();
    let mut i = 0;
    while i < codes.len() {
        let first = codes[i];
        while i + 1 < codes.len() && codes[i + 1] == codes[i] + 1 {
            i += 1;
        }
        out.push_str(&format!("{:04X}..{:04X}\n", first, codes[i]));
        i += 1;
    }
    out
}
