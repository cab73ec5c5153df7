//! Compiles the library's C++ (host/ and src/, tests excluded) into a static
//! archive that the proc-macro crate links. Std only: no build dependencies.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command};

const SOURCE_DIRS: &[&str] = &["host", "src"];

fn main() {
    let root = PathBuf::from(env::var("CARGO_MANIFEST_DIR").expect("cargo sets CARGO_MANIFEST_DIR"));
    let out = PathBuf::from(env::var("OUT_DIR").expect("cargo sets OUT_DIR"));
    println!("cargo:rerun-if-env-changed=CXX");
    println!("cargo:rerun-if-env-changed=AR");

    let mut sources = Vec::new();
    for dir in SOURCE_DIRS {
        for entry in fs::read_dir(root.join(dir)).expect("source directory") {
            let path = entry.expect("directory entry").path();
            let name = path.file_name().and_then(|name| name.to_str()).unwrap_or("").to_string();
            let wanted = name.ends_with(".h") || name.ends_with(".def") || name.ends_with(".cpp");
            if wanted && !name.ends_with("_test.cpp") {
                println!("cargo:rerun-if-changed={}", path.display());
                if name.ends_with(".cpp") {
                    sources.push(path);
                }
            }
        }
    }
    sources.sort();

    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".to_string());
    let mut cxx = cxx.split_whitespace();
    let compiler = cxx.next().unwrap_or("c++").to_string();
    let compiler_args: Vec<String> = cxx.map(str::to_string).collect();
    let optimise = match env::var("OPT_LEVEL").as_deref() {
        Ok("0") | Err(_) => "-O0",
        Ok(_) => "-O2",
    };

    // One compiler process per translation unit, all at once.
    let jobs: Vec<(PathBuf, Child)> = sources
        .iter()
        .map(|source| {
            let object = out.join(object_name(source));
            let child = Command::new(&compiler)
                .args(&compiler_args)
                .args(["-std=c++17", "-fPIC", "-fvisibility=hidden", optimise, "-c"])
                .arg(source)
                .arg("-o")
                .arg(&object)
                .spawn()
                .unwrap_or_else(|error| panic!("cannot run the C++ compiler `{}`: {}", compiler, error));
            (object, child)
        })
        .collect();
    let mut objects = Vec::new();
    for (object, mut child) in jobs {
        let status = child.wait().expect("C++ compiler");
        assert!(status.success(), "the C++ compiler failed on {}", object.display());
        objects.push(object);
    }

    let archive = out.join("libkestrelon_core.a");
    let _ = fs::remove_file(&archive);
    let ar = env::var("AR").unwrap_or_else(|_| "ar".to_string());
    let status = Command::new(&ar).arg("crs").arg(&archive).args(&objects).status().expect("ar");
    assert!(status.success(), "ar failed");

    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static=kestrelon_core");
    println!("cargo:rustc-link-lib=dylib=stdc++");
    // A missing C++ symbol is then a link error, not a later, misleading E0463.
    println!("cargo:rustc-link-arg=-Wl,-z,defs");
}

fn object_name(source: &Path) -> String {
    let dir = source.parent().and_then(Path::file_name).and_then(|name| name.to_str()).unwrap_or("");
    let stem = source.file_stem().and_then(|name| name.to_str()).unwrap_or("source");
    format!("{}_{}.o", dir, stem)
}
