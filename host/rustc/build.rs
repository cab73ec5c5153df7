//! Compiles the library's C++ (the sources that library_sources.txt lists)
//! into a static archive that the proc-macro crate links. Std only, and kept
//! small: cargo compiles this program before anything else of the crate can
//! start, so its own compile is part of every cold build. (Formatting macros and library
//! sorts are much of that compile, hence plain string joins and insertions.)
//! The toolchain and its flags for the target are build_plan.rs's decisions,
//! made as the `cc` crate makes them (CXX, CXXFLAGS, AR, ARFLAGS, CXXSTDLIB);
//! on Windows, msvc_tools.rs finds Visual Studio's tools for an MSVC host.
//!
//! The sources are optimised (-Og; cl.exe: /O1) in every profile: cargo
//! builds a proc macro unoptimised by default, and the C++ runs at every
//! expansion of a user's build. -Og, which inlines little, compiles in little
//! more time than -O0 and runs these sources almost as fast as -O1 (the
//! figures are in BENCHMARKS.md). clang's -Og inlines as its -O1 does, so the
//! lexer, which hardly runs in an expansion, is unoptimised under clang.
//!
//! The sources become at most NUM_JOBS translation units, compiled at once:
//! with jobs to spare, one per source; with fewer jobs than sources, the
//! sources are dealt into that many groups of about equal size, and each
//! group is compiled as one file that includes its sources, which then parses
//! the headers they share once.

use std::env::var;
use std::fs::{metadata, remove_file, write};
use std::io::{self, Write};
use std::path::Path;
use std::process::{exit, Child, Command};

#[path = "build_plan.rs"]
mod build_plan;

use build_plan::joined;

/// Stops the build with the message made of `parts`, which cargo shows with
/// the script's standard error.
fn fail(parts: &[&str]) -> ! {
    let _ = io::stderr().write_all(joined(&["error: ", &joined(parts), "\n"]).as_bytes());
    exit(1);
}

/// Stops the build after an I/O step on `path` failed.
fn io_failed(what: &str, path: &str, error: io::Error) -> ! {
    fail(&[what, path, ": ", &error.to_string()])
}

/// A command as one line, for messages.
fn shown(command: &[String]) -> String {
    let mut line = command[0].clone();
    for word in &command[1..] {
        line.push(' ');
        line.push_str(word);
    }
    line
}

/// A variable that cargo gives every build script.
fn cargo_var(name: &str) -> String {
    match var(name) {
        Ok(value) => value,
        Err(_) => fail(&[name, " is not set: run this build script through cargo"]),
    }
}

fn main() {
    let root = cargo_var("CARGO_MANIFEST_DIR");
    let out = cargo_var("OUT_DIR");
    let target = cargo_var("TARGET");
    let plan = build_plan::plan(&target, &|name| var(name).ok(), &|path| Path::new(path).exists(), &out);
    #[cfg(windows)]
    let plan = build_plan::msvc_tools::set_up_here(plan, &target).unwrap_or_else(|message| fail(&[&message]));
    let mut said = String::new();
    let units = units(&sources(&root, &mut said));
    let objects = compile(&plan, &units, &out, &mut said);
    archive(&plan, &out, &objects);
    said.push_str(&plan.said);
    if let Err(error) = io::stdout().write_all(said.as_bytes()) {
        io_failed("cannot tell cargo the build's results", "", error);
    }
}

/// (size, path) of every source of the library, largest first, then by
/// path; every source and header gets its rerun line in `said`.
fn sources(root: &str, said: &mut String) -> Vec<(u64, String)> {
    let mut sources: Vec<(u64, String)> = Vec::new();
    for line in build_plan::LIBRARY.lines() {
        if line.is_empty() || line.starts_with('#') {
            continue;
        }
        let path = joined(&[root, "/", line]);
        said.push_str(&joined(&["cargo:rerun-if-changed=", &path, "\n"]));
        if line.ends_with(".cpp") {
            let size = match metadata(&path) {
                Ok(metadata) => metadata.len(),
                Err(error) => io_failed("cannot read ", &path, error),
            };
            let mut at = sources.len();
            while at > 0
                && (sources[at - 1].0 < size || sources[at - 1].0 == size && sources[at - 1].1 > path)
            {
                at -= 1;
            }
            sources.insert(at, (size, path));
        }
    }
    sources
}

/// The sources of each unit: each source goes to the group with the least
/// source text so far.
fn units(sources: &[(u64, String)]) -> Vec<Vec<String>> {
    let jobs: usize = var("NUM_JOBS").ok().and_then(|jobs| jobs.parse().ok()).unwrap_or(1);
    let count = jobs.min(sources.len()).max(1);
    let mut units = Vec::new();
    let mut sizes = Vec::new();
    while sizes.len() < count {
        sizes.push(0);
        units.push(Vec::new());
    }
    for (size, path) in sources {
        let mut least = 0;
        for index in 1..count {
            if sizes[index] < sizes[least] {
                least = index;
            }
        }
        sizes[least] += size;
        units[least].push(path.clone());
    }
    units
}

/// Compiles the units into objects in `out`, and gives their paths. Every
/// unit's compiler is started, then all are waited for, so that a failure is
/// told after the other compilers' messages, with its source and command.
fn compile(plan: &build_plan::Plan, units: &[Vec<String>], out: &str, said: &mut String) -> Vec<String> {
    let mut objects = Vec::new();
    // Each job, and what to say if it fails: its source and command.
    let mut jobs = Vec::new();
    for (index, group) in units.iter().enumerate() {
        let unit = joined(&[out, "/unit_", &index.to_string()]);
        jobs.push(start(plan, &unit, group, said));
        objects.push(joined(&[&unit, ".o"]));
    }
    let mut failed = String::new();
    for (mut job, failure) in jobs {
        let status = match job.wait() {
            Ok(status) if status.success() => continue,
            Ok(status) => status.to_string(),
            Err(error) => error.to_string(),
        };
        if !failed.is_empty() {
            failed.push('\n');
        }
        failed.push_str(&joined(&["the C++ compiler failed (", &status, ")", &failure]));
    }
    if !failed.is_empty() {
        fail(&[&failed]);
    }
    objects
}

/// Starts the compiler on the sources `group` of the unit `unit` (its path
/// in the output directory, without an extension). Gives the job, and what
/// to say if it fails: its source and command.
fn start(plan: &build_plan::Plan, unit: &str, group: &[String], said: &mut String) -> (Child, String) {
    let mut source = group[0].clone();
    if group.len() != 1 {
        source = joined(&[unit, ".cpp"]);
        let mut text = String::new();
        for path in group {
            text.push_str(&joined(&["#include \"", path, "\"\n"]));
        }
        if let Err(error) = write(&source, text) {
            io_failed("cannot write ", &source, error);
        }
    }
    let command = plan.unit(&source, &joined(&[unit, ".o"]));
    let line = shown(&command);
    said.push_str(&joined(&["running: ", &line, "\n"]));
    match Command::new(&command[0]).args(&command[1..]).spawn() {
        Ok(job) => (job, joined(&[" on ", &source, ":\n  ", &line])),
        Err(error) => missing_compiler(plan, &command[0], error),
    }
}

/// Stops the build when the compiler cannot be started: says which one, who
/// named it, and how to name another.
fn missing_compiler(plan: &build_plan::Plan, compiler: &str, error: io::Error) -> ! {
    let (named, from) = match &plan.compiler_from {
        Some(name) => ("named by ", name.as_str()),
        None => ("the default: ", "CXX is not set"),
    };
    fail(&["cannot run the C++ compiler `", compiler, "` (", named, from, "): ", &error.to_string(),
        "\nInstall a C++17 compiler, or point CXX at one (e.g. CXX=clang++). HOST_CXX, read before CXX, names the \
         host's compiler where CXX is a cross build's compiler for its target."])
}

/// Makes the archive of `objects` in `out`.
fn archive(plan: &build_plan::Plan, out: &str, objects: &[String]) {
    let archive = joined(&[out, "/", plan.archive_name]);
    let _ = remove_file(&archive);
    let command = plan.archive(&archive, objects);
    match Command::new(&command[0]).args(&command[1..]).status() {
        Ok(status) if status.success() => {}
        Ok(status) => fail(&["the archiver failed (", &status.to_string(), "):\n  ", &shown(&command)]),
        Err(error) => fail(&[
            "cannot run the archiver `",
            &command[0],
            "`: ",
            &error.to_string(),
            "\nName another in AR.",
        ]),
    }
}
