//! A test build of `kestrelon_macro` that writes down every expansion.
//!
//! It declares the three macros as host/rustc/lib.rs does and expands them
//! through the same shim (the crate kestrelon_macro_shim) and the same C++
//! library, so its output is the product's own on the compiler that loads it. When the
//! environment variable KESTRELON_RECORD names a directory, each expansion
//! also writes one JSON file there:
//!
//!   {"macro": NAME, "inputs": [{"display": TEXT, "dump": DUMP}, ...],
//!    "output": DUMP}
//!
//! where DUMP is the canonical token dump of `kestrelon-expand tokens` and
//! TEXT is proc_macro's display text of an input stream. tests/hosts/run.py
//! builds it with each compiler and compares what they recorded.

extern crate proc_macro;

#[path = "../oracles/rustc-probe/src/dump.rs"]
mod dump;

use dump::dump;
use kestrelon_macro_shim::expand;
use proc_macro::TokenStream;
use std::env;
use std::fs;
use std::path::Path;
use std::process;
use std::sync::atomic::{AtomicUsize, Ordering};

#[proc_macro_attribute]
pub fn main(args: TokenStream, item: TokenStream) -> TokenStream {
    record(0, "main", vec![args, item])
}

#[proc_macro_attribute]
pub fn test(args: TokenStream, item: TokenStream) -> TokenStream {
    record(1, "test", vec![args, item])
}

#[proc_macro_derive(CapabilityTrait)]
pub fn capability_trait_macro(item: TokenStream) -> TokenStream {
    record(2, "CapabilityTrait", vec![item])
}

kestrelon_macro_shim::library!(LIBRARY);

static EXPANSIONS: AtomicUsize = AtomicUsize::new(0);

fn record(index: usize, name: &str, inputs: Vec<TokenStream>) -> TokenStream {
    let output = expand(&LIBRARY, index, inputs.clone());
    if let Some(dir) = env::var_os("KESTRELON_RECORD") {
        let inputs: Vec<String> = inputs
            .into_iter()
            .map(|input| {
                format!(
                    "{{\"display\": {}, \"dump\": {}}}",
                    json_string(&input.to_string()),
                    json_string(&dump(input))
                )
            })
            .collect();
        let text = format!(
            "{{\"macro\": {}, \"inputs\": [{}], \"output\": {}}}\n",
            json_string(name),
            inputs.join(", "),
            json_string(&dump(output.clone()))
        );
        let file = format!("{}-{}.json", process::id(), EXPANSIONS.fetch_add(1, Ordering::SeqCst));
        fs::write(Path::new(&dir).join(file), text).expect("KESTRELON_RECORD: cannot write a record");
    }
    output
}

fn json_string(text: &str) -> String {
    let mut out = String::from("\"");
    for c in text.chars() {
        match c {
            '"' => out.push_str("\\\""),
            '\\' => out.push_str("\\\\"),
            '\n' => out.push_str("\\n"),
            c if (c as u32) < 0x20 => out.push_str(&format!("\\u{:04x}", c as u32)),
            c => out.push(c),
        }
    }
    out.push('"');
    out
}
