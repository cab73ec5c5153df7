//! The build script's decisions, kept apart from its work so that the shim's
//! tests can check them for targets this machine cannot build for: which
//! variables set up the C++ toolchain, and the compiler, archiver and link
//! lines for a target. The environment comes in through `env` (a variable's
//! value) and the file system through `exists`. The conventions are the `cc`
//! crate's, so a user sets up this crate's C++ as that of any other crate.
//! Finding Visual Studio's tools on an MSVC host is msvc_tools.rs's, compiled
//! only where it can run (a Windows build script) and in the shim's tests.
//! Compiled with build.rs, it is written as build.rs is, for a cheap compile:
//! few statements, `push_str` rather than `+` chains, no iterator adapters
//! or library string searches.
//!
//! A proc macro is always built for the host: its build script sees TARGET =
//! HOST, the host's triple, so a variable's host names (HOST_CXX) are read,
//! never its target names (TARGET_CXX), and a cross build's CXX for the target
//! can be overridden by HOST_CXX.

/// Every file of the library, one a line, each source (`.cpp`) with its
/// weight after it, and comment lines that begin with `#`: each source is
/// compiled, and a change to any file reruns the build.
pub const LIBRARY: &str = include_str!("../../library/sources.txt");

/// Appends the files of `LIBRARY`, in its order, to `files`, and the weight
/// of each to `weights` (0 for a header).
pub fn library(files: &mut Vec<String>, weights: &mut Vec<usize>) {
    let mut lines = Vec::new();
    split(LIBRARY, |byte| byte == b'\n', &mut lines);
    for line in &lines {
        let mut words = Vec::new();
        split_words(line, &mut words);
        if !occurs_at(line, "#", 0) && !words.is_empty() {
            weights.push(if words.len() > 1 { number(&words[1]).unwrap_or(0) } else { 0 });
            files.push(words.swap_remove(0));
        }
    }
}

/// The unit that each source goes into, given the sources' weights: as many
/// units as there are jobs and sources, one source each where jobs are to
/// spare; where they are not, each source, heaviest first, goes into the
/// unit with the least weight so far. Units are numbered from 0.
pub fn units(weights: &[usize], jobs: usize) -> Vec<usize> {
    let mut count = if jobs < weights.len() { jobs } else { weights.len() };
    if count == 0 {
        count = 1;
    }
    // The sources, heaviest first; among equals, in the list's order.
    let mut order: Vec<usize> = Vec::new();
    let mut index = 0;
    while index < weights.len() {
        let mut at = order.len();
        while at > 0 && weights[order[at - 1]] < weights[index] {
            at -= 1;
        }
        order.insert(at, index);
        index += 1;
    }
    let mut totals = Vec::new();
    while totals.len() < count {
        totals.push(0);
    }
    let mut units = Vec::new();
    while units.len() < weights.len() {
        units.push(0);
    }
    for index in order {
        let mut least = 0;
        let mut unit = 1;
        while unit < count {
            if totals[unit] < totals[least] {
                least = unit;
            }
            unit += 1;
        }
        totals[least] += weights[index];
        units[index] = least;
    }
    units
}

const DIGITS: [&str; 10] = ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9"];

/// The number that `text` writes in at most nine decimal digits, if it is
/// one (NUM_JOBS).
pub fn number(text: &str) -> Option<usize> {
    if text.is_empty() || text.len() > 9 {
        return None;
    }
    let mut value = 0;
    for byte in text.as_bytes() {
        if !byte.is_ascii_digit() {
            return None;
        }
        value = value * 10 + usize::from(*byte - b'0');
    }
    Some(value)
}

/// `value` in decimal digits.
pub fn decimal(value: usize) -> String {
    let mut power = 1;
    while value / power >= 10 {
        power *= 10;
    }
    let mut text = String::new();
    while power > 0 {
        text.push_str(DIGITS[value / power % 10]);
        power /= 10;
    }
    text
}

/// The variables read, each under the four names of `variable_name`.
const VARIABLES: [&str; 5] = ["CXX", "CXXFLAGS", "AR", "ARFLAGS", "CXXSTDLIB"];

/// This crate's flags for a compiler of GNU's kind (then on Windows, where
/// code is position-independent without -fPIC), and of cl.exe's (with the
/// DLL C runtime, then the static one, as the crt-static target feature asks).
const FLAGS: [&[&str]; 4] = [
    &["-std=c++17", "-fPIC", "-fvisibility=hidden"],
    &["-std=c++17", "-fvisibility=hidden"],
    &["/nologo", "/std:c++17", "/EHsc", "/MD"],
    &["/nologo", "/std:c++17", "/EHsc", "/MT"],
];

/// The word size flag for targets by the start of their triple.
const WORD_SIZES: [(&str, &str); 4] =
    [("x86_64-", "-m64"), ("powerpc64", "-m64"), ("i686-", "-m32"), ("i586-", "-m32")];

/// The C++ runtime of targets whose triple contains the part (stdc++ for
/// the others): none for MSVC (cl.exe's objects name theirs), libc++ where
/// the system's C++ is LLVM's, the NDK's shared libc++ on Android, and
/// MinGW's libstdc++ linked in on Windows GNU: rustc.exe, which loads the
/// proc macro, seldom runs where MinGW's DLLs are on PATH. (rustc links with
/// the C driver, which -static-libstdc++ does not reach; the static link
/// kind does, and Rust's std already links libgcc's unwinder and
/// winpthreads statically. Unbundled, as a test build would otherwise link
/// all of it, which needs winpthreads' DLL.)
const RUNTIMES: [(&str, &str); 6] = [
    ("-msvc", ""),
    ("-apple-", "c++"),
    ("-freebsd", "c++"),
    ("-openbsd", "c++"),
    ("-android", "c++_shared"),
    ("-windows-gnu", "static:-bundle=stdc++"),
];

/// Programs that run the compiler named after them (cc's list).
const WRAPPERS: [&str; 5] = ["ccache", "sccache", "distcc", "icecc", "cachepot"];

/// The concatenation of `parts`: one call where `+` chains would be many.
pub fn joined(parts: &[&str]) -> String {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    text
}

/// Appends `parts` to `words`, each a word.
fn push_all(words: &mut Vec<String>, parts: &[&str]) {
    for part in parts {
        words.push(String::from(*part));
    }
}

/// What the build script runs for a target, and what it tells cargo.
pub struct Plan {
    /// The compiler's command up to the optimisation level: the wrapper if
    /// any, the compiler, the other words of CXX, then this crate's flags.
    compiler: Vec<String>,
    /// CXXFLAGS, after the level and this crate's flags, so that they win.
    user_flags: Vec<String>,
    /// The variable that named the compiler (None: the target's default).
    pub compiler_from: Option<String>,
    /// cl.exe's flags (and clang-cl's) instead of the GNU ones.
    msvc: bool,
    /// The archiver's command up to the archive: the archiver, ARFLAGS.
    archiver: Vec<String>,
    /// The archiver is of lib.exe's kind (lib.exe, llvm-lib), not ar's.
    lib_archiver: bool,
    /// On an MSVC target, for msvc_tools.rs (which only a Windows build
    /// script compiles): whether the compiler is clang-cl, and whether the
    /// archiver is the default, lib.exe, which the one found replaces.
    #[cfg_attr(not(windows), allow(dead_code))]
    msvc_target: Option<(bool, bool)>,
    /// The archive's file name, as rustc looks for a static library.
    pub archive_name: &'static str,
    /// cargo's lines: reruns for every variable's names, the link lines.
    pub said: String,
}

impl Plan {
    /// The command that compiles `source` into `object`, at -Og (cl.exe:
    /// /O1): -O1 and -O2 cost much more compile time, for expansions that
    /// are small. The sources include each other by their paths from `root`,
    /// the package's folder.
    pub fn unit(&self, root: &str, source: &str, object: &str) -> Vec<String> {
        let mut command = Vec::new();
        for word in &self.compiler {
            command.push(word.clone());
        }
        command.push(String::from(if self.msvc { "/O1" } else { "-Og" }));
        for flag in &self.user_flags {
            command.push(flag.clone());
        }
        if self.msvc {
            push_all(&mut command, &["/I", root, "/c", source]);
            command.push(joined(&["/Fo", object]));
        } else {
            push_all(&mut command, &["-I", root, "-c", source, "-o", object]);
        }
        command
    }

    /// The command that makes the archive `archive` (a new file) of `objects`.
    pub fn archive(&self, archive: &str, objects: &[String]) -> Vec<String> {
        let mut command = Vec::new();
        for word in &self.archiver {
            command.push(word.clone());
        }
        if self.lib_archiver {
            command.push(joined(&["/OUT:", archive]));
        } else {
            push_all(&mut command, &["crs", archive]);
        }
        for object in objects {
            command.push(object.clone());
        }
        command
    }
}

/// Whether `part` stands in `text` at byte `at`. (This and the helpers after
/// it index bytes where slicing and library searches would each compile
/// their own generic code.)
fn occurs_at(text: &str, part: &str, at: usize) -> bool {
    let (text, part) = (text.as_bytes(), part.as_bytes());
    if at + part.len() > text.len() {
        return false;
    }
    for index in 0..part.len() {
        if text[at + index] != part[index] {
            return false;
        }
    }
    true
}

/// Whether `text` contains `part`.
fn has(text: &str, part: &str) -> bool {
    for at in 0..text.len() {
        if occurs_at(text, part, at) {
            return true;
        }
    }
    false
}

/// Appends the words of `text` to `words`, split at ASCII white space (at
/// which a UTF-8 text can be split).
fn split_words(text: &str, words: &mut Vec<String>) {
    split(text, |byte| byte.is_ascii_whitespace(), words);
}

/// Appends the non-empty parts of `text` between the ASCII bytes that
/// `separates` accepts to `parts`.
fn split(text: &str, separates: fn(u8) -> bool, words: &mut Vec<String>) {
    let bytes = text.as_bytes();
    let mut start = 0;
    for at in 0..bytes.len() + 1 {
        if at == bytes.len() || separates(bytes[at]) {
            if at > start {
                words.push(String::from(text.split_at(at).0.split_at(start).1));
            }
            start = at + 1;
        }
    }
}

/// The names a variable is read under, the first set one counting: for the
/// target alone (both spellings of its triple: 0, 1), for host builds (2),
/// for all (3).
fn variable_name(variable: &str, target: &str, which: usize) -> String {
    match which {
        0 => joined(&[variable, "_", target]),
        1 => {
            let mut name = String::from(variable);
            let mut parts = Vec::new();
            split(target, |byte| byte == b'-', &mut parts);
            for part in &parts {
                name.push('_');
                name.push_str(part);
            }
            name
        }
        2 => joined(&["HOST_", variable]),
        _ => String::from(variable),
    }
}

/// A variable's value and the name it was found under.
fn lookup(env: &dyn Fn(&str) -> Option<String>, variable: &str, target: &str) -> Option<(String, String)> {
    for which in 0..4 {
        let name = variable_name(variable, target, which);
        if let Some(value) = env(&name) {
            return Some((value, name));
        }
    }
    None
}

/// Appends a variable's words (none when unset) to `words`.
fn add_words(env: &dyn Fn(&str) -> Option<String>, variable: &str, target: &str, words: &mut Vec<String>) {
    if let Some((value, _)) = lookup(env, variable, target) {
        split_words(&value, words);
    }
}

/// A path's folder (with its final separator; empty for a bare name) and
/// its file name.
fn split_path(path: &str) -> (&str, &str) {
    let bytes = path.as_bytes();
    let mut start = bytes.len();
    while start > 0 && bytes[start - 1] != b'/' && bytes[start - 1] != b'\\' {
        start -= 1;
    }
    path.split_at(start)
}

/// A program's file name without its directory and `.exe`.
fn file_name(program: &str) -> &str {
    let name = split_path(program).1;
    if name.ends_with(".exe") {
        return name.split_at(name.len() - 4).0;
    }
    name
}

/// The plan for `target`, with the archive made in `out`.
pub fn plan(
    target: &str,
    env: &dyn Fn(&str) -> Option<String>,
    exists: &dyn Fn(&str) -> bool,
    out: &str,
) -> Plan {
    let msvc_target = target.ends_with("-msvc");
    let (mut compiler, compiler_from) = compiler(target, env, exists);
    let (msvc, clang_cl) = add_flags(target, env, &mut compiler);

    // AR is one program, as cc takes it.
    let mut archiver = Vec::new();
    let ar = lookup(env, "AR", target);
    let default_lib_exe = ar.is_none() && msvc_target;
    match ar {
        Some((value, _)) => archiver.push(value),
        None => archiver.push(String::from(if msvc_target { "lib.exe" } else { "ar" })),
    }
    let archiver_name = file_name(&archiver[0]);
    let lib_archiver = archiver_name == "lib" || has(archiver_name, "llvm-lib");
    if lib_archiver {
        archiver.push(String::from("/nologo"));
    }
    add_words(env, "ARFLAGS", target, &mut archiver);
    let mut user_flags = Vec::new();
    add_words(env, "CXXFLAGS", target, &mut user_flags);

    Plan {
        compiler,
        user_flags,
        compiler_from,
        msvc,
        archiver,
        lib_archiver,
        msvc_target: if msvc_target { Some((clang_cl, default_lib_exe)) } else { None },
        archive_name: if msvc_target { "kestrelon_core.lib" } else { "libkestrelon_core.a" },
        said: cargo_lines(target, env, out),
    }
}

/// The compiler's words, from CXX or the target's default, and the variable
/// that named it. CXX is one program when it names a file (its path may hold
/// spaces), else words: a wrapper perhaps, the compiler, its first flags.
fn compiler(
    target: &str,
    env: &dyn Fn(&str) -> Option<String>,
    exists: &dyn Fn(&str) -> bool,
) -> (Vec<String>, Option<String>) {
    let mut compiler = Vec::new();
    if let Some((value, name)) = lookup(env, "CXX", target) {
        if exists(&value) {
            compiler.push(value);
        } else {
            split_words(&value, &mut compiler);
        }
        if !compiler.is_empty() {
            return (compiler, Some(name));
        }
    }
    let default = if target.ends_with("-msvc") {
        "cl.exe"
    } else if has(target, "-windows") {
        "g++.exe"
    } else {
        "c++"
    };
    compiler.push(String::from(default));
    (compiler, None)
}

/// The index of the compiler among its words: 1 after a wrapper, else 0.
fn compiler_word(compiler: &[String]) -> usize {
    for wrapper in WRAPPERS.iter() {
        if file_name(&compiler[0]) == *wrapper && compiler.len() > 1 {
            return 1;
        }
    }
    0
}

/// Appends this crate's flags for `target`, by the compiler's kind as told
/// from its name, to the compiler's words; gives whether the kind takes
/// cl.exe's flags, and whether it is clang-cl.
fn add_flags(target: &str, env: &dyn Fn(&str) -> Option<String>, compiler: &mut Vec<String>) -> (bool, bool) {
    let name = file_name(&compiler[compiler_word(compiler)]);
    // The kind, from the name, as cc tells it: clang-cl and cl take cl.exe's
    // flags, a clang is given the target, others are GNU's.
    let clang_cl = has(name, "clang-cl");
    let msvc = clang_cl || name.ends_with("cl");
    let clang = !msvc && has(name, "clang");
    // An Android NDK clang is named after its target and passes it itself.
    let target_passed = has(name, "android");
    let mut crt_static = false;
    if let Some(features) = env("CARGO_CFG_TARGET_FEATURE") {
        crt_static = has(&features, "crt-static");
    }
    let kind = if !msvc { usize::from(has(target, "-windows")) } else { 2 + usize::from(crt_static) };
    push_all(compiler, FLAGS[kind]);
    // clang-cl and GNU's compilers are given the word size where cc gives
    // it, a clang the target (by Apple's name of the architecture on Apple
    // silicon).
    let mut word_size = "";
    for (prefix, flag) in WORD_SIZES.iter() {
        if occurs_at(target, prefix, 0) {
            word_size = flag;
        }
    }
    let mut clang_target = target;
    if target == "aarch64-apple-darwin" {
        clang_target = "arm64-apple-darwin";
    }
    if (clang_cl || !msvc && !clang) && !word_size.is_empty() {
        compiler.push(String::from(word_size));
    } else if clang_cl || clang && !target_passed {
        compiler.push(joined(&["--target=", clang_target]));
    }
    // The oldest macOS the code must run on, as cc gives it: the user's, else
    // rustc's default for the target.
    if !msvc && has(target, "-apple-darwin") {
        let version = match env("MACOSX_DEPLOYMENT_TARGET") {
            Some(version) => version,
            None => String::from(if occurs_at(target, "aarch64", 0) { "11.0" } else { "10.12" }),
        };
        compiler.push(joined(&["-mmacosx-version-min=", &version]));
    }
    (msvc, clang_cl)
}

/// cargo's lines: a rerun for each name of each variable, and the link lines.
fn cargo_lines(target: &str, env: &dyn Fn(&str) -> Option<String>, out: &str) -> String {
    let mut said = String::new();
    for variable in VARIABLES.iter() {
        for which in 0..4 {
            said.push_str(&joined(&[
                "cargo:rerun-if-env-changed=",
                &variable_name(variable, target, which),
                "\n",
            ]));
        }
    }
    if has(target, "-apple-darwin") {
        said.push_str("cargo:rerun-if-env-changed=MACOSX_DEPLOYMENT_TARGET\n");
    }
    said.push_str(&joined(&[
        "cargo:rustc-link-search=native=",
        out,
        "\ncargo:rustc-link-lib=static=kestrelon_core\n",
    ]));
    // The C++ runtime: CXXSTDLIB names it (empty: none), else RUNTIMES.
    let mut runtime = "stdc++";
    for (part, library) in RUNTIMES.iter() {
        if has(target, part) {
            runtime = library;
        }
    }
    let set = lookup(env, "CXXSTDLIB", target);
    if let Some((value, _)) = &set {
        runtime = value;
    }
    if !runtime.is_empty() {
        said.push_str(&joined(&["cargo:rustc-link-lib=", runtime, "\n"]));
    }
    // ELF linkers leave a shared object's undefined symbols to its loader;
    // so that a missing C++ symbol is a link error here, not a later,
    // misleading E0463, ask them to refuse. ld64 and PE linkers always do.
    if !has(target, "-apple-") && !has(target, "-windows") {
        said.push_str("cargo:rustc-link-arg=-Wl,-z,defs\n");
    }
    said
}

#[cfg(any(windows, test))]
#[path = "msvc_tools.rs"]
pub mod msvc_tools;

#[cfg(test)]
#[path = "build_plan_tests.rs"]
mod tests;
