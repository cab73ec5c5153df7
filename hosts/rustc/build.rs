//! Compiles the library's C++ (the sources that library/sources.txt lists)
//! into a static archive that the proc-macro crate links. Std only, and kept
//! small: cargo compiles this program before the proc-macro crate can start,
//! so its own compile is part of every cold build. Most of that compile is
//! the std code it instantiates, hence plain loops and string joins, print!
//! rather than a writer's write_all, and no library sorts or parses. The
//! toolchain and its flags for the target, and how the sources are dealt into
//! units, are build_plan.rs's decisions, made as the `cc` crate makes them
//! (CXX, CXXFLAGS, AR, ARFLAGS, CXXSTDLIB); on Windows, msvc_tools.rs finds
//! Visual Studio's tools for an MSVC host.
//!
//! The sources are optimised (-Og; cl.exe: /O1) in every profile: cargo
//! builds a proc macro unoptimised by default, and the C++ runs at every
//! expansion of a user's build. -Og, which inlines little, compiles in little
//! more time than -O0 and runs these sources almost as fast as -O1 (the
//! figures are in BENCHMARKS.md).
//!
//! The units are compiled at once; a unit of several sources is one file that
//! includes them, which then parses the headers they share once.

#![forbid(unsafe_code)]

use std::env::var;
use std::fmt::{Display, Write};
use std::fs::{remove_file, write};
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::{exit, Child, Command};

#[path = "build_plan.rs"]
mod build_plan;

use build_plan::joined;

/// Stops the build with the message made of `parts` and `cause` (an error's
/// text, or ""), which cargo shows with the script's standard error.
fn fail(parts: &[&str], cause: &dyn Display) -> ! {
    eprintln!("error: {}{}", joined(parts), cause);
    exit(1);
}

/// A command as one line, for messages.
fn shown(command: &[String]) -> String {
    let mut line = String::new();
    for word in command {
        if !line.is_empty() {
            line.push(' ');
        }
        line.push_str(word);
    }
    line
}

/// A variable that cargo gives every build script.
fn cargo_var(name: &str) -> String {
    match var(name) {
        Ok(value) => value,
        Err(_) => fail(&[name, " is not set: run this build script through cargo"], &""),
    }
}

fn main() {
    let root = cargo_var("CARGO_MANIFEST_DIR");
    let out = cargo_var("OUT_DIR");
    let target = cargo_var("TARGET");
    let plan = build_plan::plan(&target, &|name| var(name).ok(), &|path| Path::new(path).exists(), &out);
    #[cfg(windows)]
    let plan =
        build_plan::msvc_tools::set_up_here(plan, &target).unwrap_or_else(|message| fail(&[&message], &""));
    let mut said = String::new();
    let (paths, weights) = sources(&root, &mut said);
    let jobs = build_plan::number(&var("NUM_JOBS").unwrap_or_default()).unwrap_or(1);
    let units = build_plan::units(&weights, jobs);
    let objects = compile(&plan, &root, &paths, &units, &out, &mut said);
    archive(&plan, &out, &objects);
    said.push_str(&plan.said);
    print!("{}", said);
}

/// The paths and weights of the library's sources, in the list's order;
/// every file of the library gets its rerun line in `said`.
fn sources(root: &str, said: &mut String) -> (Vec<String>, Vec<usize>) {
    let (mut files, mut weights) = (Vec::new(), Vec::new());
    build_plan::library(&mut files, &mut weights);
    let (mut paths, mut sources) = (Vec::new(), Vec::new());
    let mut index = 0;
    while index < files.len() {
        let path = joined(&[root, "/", &files[index]]);
        said.push_str(&joined(&["cargo:rerun-if-changed=", &path, "\n"]));
        if files[index].ends_with(".cpp") {
            paths.push(path);
            sources.push(weights[index]);
        }
        index += 1;
    }
    (paths, sources)
}

/// Compiles the sources `paths` of the package at `root`, each into the unit
/// that `units` gives it (units 0, 1, ...), into objects in `out`, and gives
/// their paths. Every unit's compiler is started, then all are waited for,
/// so that a failure is told after the other compilers' messages, with its
/// source and command.
fn compile(
    plan: &build_plan::Plan,
    root: &str,
    paths: &[String],
    units: &[usize],
    out: &str,
    said: &mut String,
) -> Vec<String> {
    let mut objects = Vec::new();
    let mut jobs = Vec::new();
    // What to say of each job if it fails: its source and command.
    let mut failures = Vec::new();
    let mut index = 0;
    loop {
        // The unit's file, which includes its sources; a unit of one source
        // compiles the source itself.
        let (mut text, mut source, mut count) = (String::new(), String::new(), 0);
        let mut at = 0;
        while at < paths.len() {
            if units[at] == index {
                text.push_str(&joined(&["#include \"", &paths[at], "\"\n"]));
                source = paths[at].clone();
                count += 1;
            }
            at += 1;
        }
        if count == 0 {
            break;
        }
        let unit = joined(&[out, "/unit_", &build_plan::decimal(index)]);
        if count > 1 {
            source = joined(&[&unit, ".cpp"]);
            if let Err(error) = write(&source, text) {
                fail(&["cannot write ", &source, ": "], &error);
            }
        }
        let object = joined(&[&unit, ".o"]);
        let command = plan.unit(root, &source, &object);
        let line = shown(&command);
        said.push_str(&joined(&["running: ", &line, "\n"]));
        match spawned(&command) {
            Ok(job) => jobs.push(job),
            Err(error) => missing_compiler(plan, &command[0], &error),
        }
        failures.push(joined(&[" on ", &source, ":\n  ", &line]));
        objects.push(object);
        index += 1;
    }
    let mut failed = String::new();
    index = 0;
    while index < jobs.len() {
        match jobs[index].wait() {
            Ok(status) if status.success() => {}
            Ok(status) => {
                let _ = write!(failed, "\nthe C++ compiler failed ({}){}", status, failures[index]);
            }
            Err(error) => {
                let _ = write!(failed, "\nthe C++ compiler failed ({}){}", error, failures[index]);
            }
        }
        index += 1;
    }
    if !failed.is_empty() {
        fail(&[&failed[1..]], &"");
    }
    objects
}

/// The process of `command`. Neither the command nor the process is ever
/// dropped: their drop glue (the command's environment map, above all) would
/// be a good part of this program's compile, and this process ends soon.
fn spawned(command: &[String]) -> std::io::Result<ManuallyDrop<Child>> {
    let mut process = ManuallyDrop::new(Command::new(&command[0]));
    process.args(&command[1..]).spawn().map(ManuallyDrop::new)
}

/// Stops the build when the compiler cannot be started: says which one, who
/// named it, and how to name another.
fn missing_compiler(plan: &build_plan::Plan, compiler: &str, error: &dyn Display) -> ! {
    let (named, from) = match &plan.compiler_from {
        Some(name) => ("named by ", name.as_str()),
        None => ("the default: ", "CXX is not set"),
    };
    eprintln!(
        "error: cannot run the C++ compiler `{}` ({}{}): {}\nInstall a C++17 compiler, or point CXX at one (e.g. \
         CXX=clang++). HOST_CXX, read before CXX, names the host's compiler where CXX is a cross build's compiler for \
         its target.",
        compiler, named, from, error
    );
    exit(1);
}

/// Makes the archive of `objects` in `out`.
fn archive(plan: &build_plan::Plan, out: &str, objects: &[String]) {
    let archive = joined(&[out, "/", plan.archive_name]);
    let _ = remove_file(&archive);
    let command = plan.archive(&archive, objects);
    match spawned(&command).and_then(|mut job| job.wait()) {
        Ok(status) if status.success() => {}
        Ok(status) => fail(&["the archiver failed ("], &format_args!("{}):\n  {}", status, shown(&command))),
        Err(error) => fail(
            &["cannot run the archiver `", &command[0], "`: "],
            &format_args!("{}\nName another in AR.", error),
        ),
    }
}
