//! Compiles the library's C++ (host/ and src/, tests excluded) into a static
//! archive that the proc-macro crate links. Std only, and kept small: cargo
//! compiles this program before anything else of the crate can start, so its
//! own compile is part of every cold build. (Formatting macros and library
//! sorts are much of that compile, hence plain string joins and insertions.)
//!
//! The sources are optimised (-O1) in every profile: cargo builds a proc macro
//! unoptimised by default, and the C++ runs at every expansion of a user's
//! build, while -O1 costs these sources next to nothing over -O0 (their
//! compile is mostly parsing the standard headers). The lexer alone follows
//! the profile: at -O1 it compiles in twice the time of -O0 (0.8 s against
//! 0.4 s), and a cold build waits for it, while expansions through rustc
//! seldom run it (host/lexer_plain.cpp vouches for generated code).
//!
//! The sources become at most NUM_JOBS translation units, compiled at once
//! (the lexer, at another level, is always a unit of its own): with jobs to
//! spare, one per source; with fewer jobs than sources, the sources are dealt
//! into that many groups of about equal size, and each group is compiled as
//! one file that includes its sources, since parsing the standard headers is
//! most of what a translation unit costs.

use std::env::var;
use std::fs::{read_dir, remove_file, write};
use std::io::Write;
use std::process::Command;

/// The optimisation level of the sources: -O1, since -O2 costs much more
/// compile time (the lexer: 1.2 s at -O2, 0.8 s at -O1) for expansions that
/// are small.
const OPTIMISED: &str = "-O1";

/// The sources compiled at -O0 in an unoptimised profile.
const AT_PROFILE_LEVEL: &[&str] = &["/host/lexer.cpp"];

fn main() {
    let root = var("CARGO_MANIFEST_DIR").unwrap();
    let out = var("OUT_DIR").unwrap();
    let mut said = String::from("cargo:rerun-if-env-changed=CXX\ncargo:rerun-if-env-changed=AR\n");

    // (size, path) of every source, largest first, then by path.
    let mut sources: Vec<(u64, String)> = Vec::new();
    for dir in ["host", "src"] {
        for entry in read_dir(root.clone() + "/" + dir).unwrap() {
            let entry = entry.unwrap();
            let name = entry.file_name().into_string().unwrap();
            let cpp = name.ends_with(".cpp");
            if (cpp || name.ends_with(".h") || name.ends_with(".def")) && !name.ends_with("_test.cpp") {
                let path = root.clone() + "/" + dir + "/" + &name;
                said = said + "cargo:rerun-if-changed=" + &path + "\n";
                if cpp {
                    let size = entry.metadata().unwrap().len();
                    let mut at = sources.len();
                    while at > 0 && (sources[at - 1].0 < size || sources[at - 1].0 == size && sources[at - 1].1 > path) {
                        at -= 1;
                    }
                    sources.insert(at, (size, path));
                }
            }
        }
    }

    // (level, sources) of each unit: the sources at -O0 alone, then the
    // others, each going to the group with the least source text so far.
    let unoptimised = matches!(var("OPT_LEVEL").as_deref(), Ok("0") | Err(_));
    let mut units: Vec<(&str, Vec<String>)> = Vec::new();
    let mut dealt = Vec::new();
    for (size, path) in sources {
        if unoptimised && AT_PROFILE_LEVEL.iter().any(|name| path.ends_with(name)) {
            units.push(("-O0", vec![path]));
        } else {
            dealt.push((size, path));
        }
    }
    let jobs: usize = var("NUM_JOBS").ok().and_then(|jobs| jobs.parse().ok()).unwrap_or(1);
    let count = jobs.saturating_sub(units.len()).min(dealt.len()).max(1);
    let mut groups: Vec<(u64, Vec<String>)> = vec![(0, Vec::new()); count];
    for (size, path) in dealt {
        let mut least = 0;
        for index in 1..count {
            if groups[index].0 < groups[least].0 {
                least = index;
            }
        }
        groups[least].0 += size;
        groups[least].1.push(path);
    }
    for (_, group) in groups {
        units.push((OPTIMISED, group));
    }

    let cxx = var("CXX").unwrap_or_else(|_| "c++".into());
    let mut cxx = cxx.split_whitespace();
    let compiler = cxx.next().unwrap_or("c++");
    let flags: Vec<&str> = cxx.collect();

    let mut objects = Vec::new();
    let mut jobs = Vec::new();
    for (index, (level, group)) in units.iter().enumerate() {
        let unit = out.clone() + "/unit_" + &index.to_string();
        let source = if group.len() == 1 {
            group[0].clone()
        } else {
            let mut text = String::new();
            for path in group {
                text = text + "#include \"" + path + "\"\n";
            }
            write(unit.clone() + ".cpp", text).unwrap();
            unit.clone() + ".cpp"
        };
        let object = unit + ".o";
        let mut command = Command::new(compiler);
        command.args(&flags).args(["-std=c++17", "-fPIC", "-fvisibility=hidden", level, "-c"]);
        match command.args([&source, "-o", &object]).spawn() {
            Ok(job) => jobs.push(job),
            Err(error) => panic!("cannot run the C++ compiler `{}`: {}", compiler, error),
        }
        objects.push(object);
    }
    for mut job in jobs {
        assert!(job.wait().unwrap().success(), "the C++ compiler failed");
    }

    let archive = out.clone() + "/libkestrelon_core.a";
    let _ = remove_file(&archive);
    let mut ar = Command::new(var("AR").unwrap_or_else(|_| "ar".into()));
    assert!(ar.arg("crs").arg(&archive).args(&objects).status().unwrap().success(), "ar failed");

    said = said + "cargo:rustc-link-search=native=" + &out + "\n";
    said += "cargo:rustc-link-lib=static=kestrelon_core\ncargo:rustc-link-lib=dylib=stdc++\n";
    // A missing C++ symbol is then a link error, not a later, misleading E0463.
    said += "cargo:rustc-link-arg=-Wl,-z,defs\n";
    std::io::stdout().write_all(said.as_bytes()).unwrap();
}
