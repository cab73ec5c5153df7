//! Experiment "lean": the same steps as host/rustc/build.rs, written with no
//! formatting macros, no library sort and fewer generic types, so that the
//! build script itself compiles faster.

use std::env::var;
use std::fs::{read_dir, remove_file};
use std::io::Write;
use std::process::Command;

fn main() {
    let root = var("CARGO_MANIFEST_DIR").unwrap();
    let out = var("OUT_DIR").unwrap();
    let mut said = String::from("cargo:rerun-if-env-changed=CXX\ncargo:rerun-if-env-changed=AR\n");

    // (source, object) pairs, kept in name order: read_dir's order varies.
    let mut sources: Vec<(String, String)> = Vec::new();
    for dir in ["host", "src"] {
        for entry in read_dir(root.clone() + "/" + dir).unwrap() {
            let name = entry.unwrap().file_name().into_string().unwrap();
            let cpp = name.ends_with(".cpp");
            if (cpp || name.ends_with(".h") || name.ends_with(".def")) && !name.ends_with("_test.cpp") {
                let path = root.clone() + "/" + dir + "/" + &name;
                said = said + "cargo:rerun-if-changed=" + &path + "\n";
                if cpp {
                    let object = out.clone() + "/" + dir + "_" + &name[..name.len() - 4] + ".o";
                    let mut at = sources.len();
                    while at > 0 && sources[at - 1].0 > path {
                        at -= 1;
                    }
                    sources.insert(at, (path, object));
                }
            }
        }
    }

    let cxx = var("CXX").unwrap_or_else(|_| "c++".into());
    let mut cxx = cxx.split_whitespace();
    let compiler = cxx.next().unwrap_or("c++");
    let flags: Vec<&str> = cxx.collect();
    let optimise = match var("OPT_LEVEL").as_deref() {
        Ok("0") | Err(_) => "-O0",
        Ok(_) => "-O2",
    };

    // One compiler process per translation unit, all at once.
    let mut jobs = Vec::new();
    for (source, object) in &sources {
        let mut command = Command::new(compiler);
        command.args(&flags).args(["-std=c++17", "-fPIC", "-fvisibility=hidden", optimise, "-c"]);
        jobs.push(command.args([source, "-o", object]).spawn().expect("cannot run the C++ compiler"));
    }
    for mut job in jobs {
        assert!(job.wait().unwrap().success(), "the C++ compiler failed");
    }

    let archive = out.clone() + "/libkestrelon_core.a";
    let _ = remove_file(&archive);
    let mut ar = Command::new(var("AR").unwrap_or_else(|_| "ar".into()));
    ar.args(["crs", &archive]);
    for (_, object) in &sources {
        ar.arg(object);
    }
    assert!(ar.status().unwrap().success(), "ar failed");

    said = said + "cargo:rustc-link-search=native=" + &out + "\n";
    said += "cargo:rustc-link-lib=static=kestrelon_core\ncargo:rustc-link-lib=dylib=stdc++\n";
    // A missing C++ symbol is then a link error, not a later, misleading E0463.
    said += "cargo:rustc-link-arg=-Wl,-z,defs\n";
    std::io::stdout().write_all(said.as_bytes()).unwrap();
}
