//! Experiment "no-C++ bound": the build script's steps, except that it
//! copies an archive built beforehand instead of compiling the C++. What it
//! costs is what any build script costs: the baseline under every other variant.

use std::env::var;
use std::fs::copy;
use std::io::Write;

fn main() {
    let root = var("CARGO_MANIFEST_DIR").unwrap();
    let out = var("OUT_DIR").unwrap();
    let mut said = String::from("cargo:rerun-if-env-changed=CXX\ncargo:rerun-if-env-changed=AR\n");
    // Every file of the library's list, as the build script reruns on them.
    for line in include_str!("../../library/sources.txt").lines() {
        if !line.is_empty() && !line.starts_with('#') {
            let file = line.split(' ').next().unwrap();
            said = said + "cargo:rerun-if-changed=" + &root + "/" + file + "\n";
        }
    }
    copy("@ARCHIVE@", out.clone() + "/libkestrelon_core.a").unwrap();
    said = said + "cargo:rustc-link-search=native=" + &out + "\n";
    said += "cargo:rustc-link-lib=static=kestrelon_core\ncargo:rustc-link-lib=dylib=stdc++\n";
    said += "cargo:rustc-link-arg=-Wl,-z,defs\n";
    std::io::stdout().write_all(said.as_bytes()).unwrap();
}
