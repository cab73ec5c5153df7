//! Experiment "no-C++ bound": the build script's steps, except that it
//! copies an archive built beforehand instead of compiling the C++. What it
//! costs is what any build script costs: the floor under every other variant.

use std::env::var;
use std::fs::{copy, read_dir};
use std::io::Write;

fn main() {
    let root = var("CARGO_MANIFEST_DIR").unwrap();
    let out = var("OUT_DIR").unwrap();
    let mut said = String::from("cargo:rerun-if-env-changed=CXX\ncargo:rerun-if-env-changed=AR\n");
    for dir in ["host", "src"] {
        for entry in read_dir(root.clone() + "/" + dir).unwrap() {
            let name = entry.unwrap().file_name().into_string().unwrap();
            if name.ends_with(".cpp") || name.ends_with(".h") || name.ends_with(".def") {
                said = said + "cargo:rerun-if-changed=" + &root + "/" + dir + "/" + &name + "\n";
            }
        }
    }
    copy("@ARCHIVE@", out.clone() + "/libkestrelon_core.a").unwrap();
    said = said + "cargo:rustc-link-search=native=" + &out + "\n";
    said += "cargo:rustc-link-lib=static=kestrelon_core\ncargo:rustc-link-lib=dylib=stdc++\n";
    said += "cargo:rustc-link-arg=-Wl,-z,defs\n";
    std::io::stdout().write_all(said.as_bytes()).unwrap();
}
