//! Finds Visual Studio's C++ tools for an MSVC host as the `cc` crate finds
//! them, so that cargo builds from any shell, not only from a developer
//! prompt. In order:
//!
//! 1. a developer prompt for the target's architecture: the tools in its
//!    VCToolsInstallDir, with its own PATH and INCLUDE;
//! 2. Visual Studio 2017 or newer: a prompt's install that is for another
//!    architecture, the one that vswhere.exe names, then the standard install
//!    folders. In the first that has the tools, those of the default VC tools
//!    version (else the newest), `bin\Host<host>\<target>\cl.exe` and
//!    lib.exe, with PATH (their folders) and INCLUDE (VC's include folder and
//!    the newest Windows SDK's ucrt, um and shared; the SDK's root from the
//!    registry, else the default folder) set for them;
//! 3. cl.exe on PATH, as it is.
//!
//! CXX and AR still win: the tools found replace only the defaults, and
//! clang-cl takes their PATH and INCLUDE, as cc gives them to it. clang-cl
//! archives with the llvm-lib beside it, where there is one, as with cc.
//!
//! The decisions are pure over `System` (the environment, the file system and
//! the programs asked), so that the shim's tests run them on fake installs;
//! `set_up_here` is the glue that gives them this machine. Written as
//! build_plan.rs is, for a cheap compile.

use super::{compiler_word, joined, occurs_at, split, split_path, Plan};

/// What the search may ask of the machine.
pub struct System<'a> {
    /// A variable's value.
    pub env: &'a dyn Fn(&str) -> Option<String>,
    /// Whether a file or folder exists.
    pub exists: &'a dyn Fn(&str) -> bool,
    /// A text file's contents.
    pub read: &'a dyn Fn(&str) -> Option<String>,
    /// The names in a folder (none when it cannot be read).
    pub list: &'a dyn Fn(&str) -> Vec<String>,
    /// What a program given its arguments prints, when it succeeds.
    pub run: &'a dyn Fn(&str, &[&str]) -> Option<String>,
}

/// The compiler and archiver found, and the variables to set for them.
pub struct Tools {
    pub cl: String,
    pub lib: String,
    pub env: Vec<(String, String)>,
}

/// Visual Studio's editions, in the order the standard folders are tried.
const EDITIONS: [&str; 5] = ["Enterprise", "Professional", "Community", "BuildTools", "Preview"];

/// Gives `plan` the tools found where it uses the defaults or clang-cl, and
/// the variables to set for them. Fails, saying what to install, where the
/// default compiler has none.
pub fn set_up(plan: &mut Plan, target: &str, system: &System) -> Result<Vec<(String, String)>, String> {
    let (clang_cl, mut default_lib_exe) = match plan.msvc_target {
        Some(kinds) => kinds,
        None => return Ok(Vec::new()),
    };
    if clang_cl && default_lib_exe {
        if let Some(llvm_lib) = llvm_lib_beside(&plan.compiler, system) {
            plan.archiver[0] = llvm_lib;
            default_lib_exe = false;
        }
    }
    let default_compiler = plan.compiler_from.is_none();
    if !default_compiler && !clang_cl && !default_lib_exe {
        return Ok(Vec::new());
    }
    match find(target, system) {
        Ok(tools) => {
            if default_compiler {
                plan.compiler[0] = tools.cl;
            }
            if default_lib_exe {
                plan.archiver[0] = tools.lib;
            }
            Ok(tools.env)
        }
        Err(message) if default_compiler => Err(message),
        Err(_) => Ok(Vec::new()),
    }
}

/// The llvm-lib beside clang-cl, as cc looks for it: in clang-cl's folder,
/// or in the first of PATH's folders that holds it; named as clang-cl is
/// (clang-cl-17.exe: llvm-lib-17.exe).
fn llvm_lib_beside(compiler: &[String], system: &System) -> Option<String> {
    let (folder, name) = split_path(&compiler[compiler_word(compiler)]);
    let mut at = 0;
    while !occurs_at(name, "clang-cl", at) {
        at += 1;
    }
    let (before, after) = name.split_at(at);
    let llvm_lib = joined(&[before, "llvm-lib", after.split_at("clang-cl".len()).1]);
    // Windows finds a program also without its `.exe`.
    for extension in ["", ".exe"].iter() {
        let clang_cl = joined(&[name, extension]);
        let found = if folder.is_empty() {
            folder_on_path(system, &clang_cl)
        } else if (system.exists)(&joined(&[folder, &clang_cl])) {
            Some(String::from(without_separator(folder)))
        } else {
            None
        };
        if let Some(folder) = found {
            let beside = joined(&[&folder, "\\", &llvm_lib, extension]);
            return if (system.exists)(&beside) { Some(beside) } else { None };
        }
    }
    None
}

/// The first of PATH's folders that holds `file`.
fn folder_on_path(system: &System, file: &str) -> Option<String> {
    let mut folders = Vec::new();
    split(&(system.env)("PATH").unwrap_or_default(), |byte| byte == b';', &mut folders);
    for folder in &folders {
        let folder = without_separator(folder);
        if (system.exists)(&joined(&[folder, "\\", file])) {
            return Some(String::from(folder));
        }
    }
    None
}

/// The tools for `target` on this host, or why there are none.
pub fn find(target: &str, system: &System) -> Result<Tools, String> {
    let env = system.env;
    let arch = match target_arch(target) {
        Some(arch) => arch,
        None => {
            return Err(joined(&[
                "the build finds Visual Studio's C++ tools for x86-64, x86 and ARM64 only, not for ",
                target,
                ": point CXX at a C++17 compiler for it, and AR at its archiver",
            ]))
        }
    };
    let hosts = host_folders(env);
    let prompt = env("VCINSTALLDIR").is_some();
    let mut prompt_for_target = prompt;
    if let Some(prompt_arch) = env("VSCMD_ARG_TGT_ARCH") {
        prompt_for_target = prompt && prompt_arch.eq_ignore_ascii_case(arch);
    }
    if let (true, Some(tools_dir)) = (prompt_for_target, env("VCToolsInstallDir")) {
        if let Some((bin, _)) = bin_folder(without_separator(&tools_dir), &hosts, arch, system) {
            return Ok(tools_in(&bin, Vec::new()));
        }
    }

    let mut installs = Vec::new();
    if let (true, false, Some(install)) = (prompt, prompt_for_target, env("VSINSTALLDIR")) {
        installs.push(String::from(without_separator(&install)));
    }
    if let Some(install) = vswhere_install(arch, system) {
        installs.push(install);
    }
    standard_installs(system, &mut installs);
    for install in &installs {
        let tools_dir = match vc_tools(install, system) {
            Some(tools_dir) => tools_dir,
            None => continue,
        };
        let (bin, host_bin) = match bin_folder(&tools_dir, &hosts, arch, system) {
            Some(folders) => folders,
            None => continue,
        };
        let (sdk_root, sdk) = windows_sdk(system);
        let sdk = match sdk {
            Some(sdk) => sdk,
            None => {
                return Err(joined(&[
                    "found Visual Studio's C++ tools in ",
                    &bin,
                    " but no Windows SDK in ",
                    &sdk_root,
                    "\\Include: add a Windows 10 or 11 SDK to the C++ workload in the Visual Studio \
                     Installer, or point CXX at another C++17 compiler",
                ]))
            }
        };
        let mut path = bin.clone();
        if host_bin != bin {
            path = joined(&[&path, ";", &host_bin]);
        }
        let include = joined(&[&tools_dir, "\\include;", &sdk, "\\ucrt;", &sdk, "\\um;", &sdk, "\\shared"]);
        let variables = vec![with_old(env, "PATH", path), with_old(env, "INCLUDE", include)];
        return Ok(tools_in(&bin, variables));
    }

    if folder_on_path(system, "cl.exe").is_some() {
        return Ok(Tools { cl: String::from("cl.exe"), lib: String::from("lib.exe"), env: Vec::new() });
    }
    Err(joined(&[
        "cannot find the MSVC C++ compiler for ",
        target,
        ": no Visual Studio developer prompt is set up for it, no Visual Studio 2017 or newer has \
         its C++ tools (asked vswhere.exe, looked in the standard install folders), and cl.exe is \
         not on PATH.\nInstall Visual Studio Build Tools \
         (https://visualstudio.microsoft.com/visual-cpp-build-tools/) with the \"Desktop \
         development with C++\" workload, or point CXX at a C++17 compiler (e.g. CXX=clang-cl) \
         and AR at its archiver.",
    ]))
}

/// cl.exe and lib.exe in `bin`, with `env` set for them.
fn tools_in(bin: &str, env: Vec<(String, String)>) -> Tools {
    Tools { cl: joined(&[bin, "\\cl.exe"]), lib: joined(&[bin, "\\lib.exe"]), env }
}

/// The variable `name` as `value` followed by what it held, as cc sets it.
fn with_old(env: &dyn Fn(&str) -> Option<String>, name: &str, value: String) -> (String, String) {
    match env(name) {
        Some(old) if !old.is_empty() => (String::from(name), joined(&[&value, ";", &old])),
        _ => (String::from(name), value),
    }
}

/// `path` without the separator it may end with.
fn without_separator(path: &str) -> &str {
    if path.ends_with('\\') || path.ends_with('/') {
        return path.split_at(path.len() - 1).0;
    }
    path
}

/// The folder of 32-bit programs, where Visual Studio's installer and the
/// Windows SDK are (on 32-bit Windows, that of all programs).
fn program_files_x86(system: &System) -> String {
    let folder = (system.env)("ProgramFiles(x86)").or_else(|| (system.env)("ProgramFiles"));
    String::from(without_separator(&folder.unwrap_or_default()))
}

/// Visual Studio's name of the target's architecture.
fn target_arch(target: &str) -> Option<&'static str> {
    if occurs_at(target, "x86_64-", 0) {
        Some("x64")
    } else if occurs_at(target, "i686-", 0) || occurs_at(target, "i586-", 0) {
        Some("x86")
    } else if occurs_at(target, "aarch64-", 0) {
        Some("arm64")
    } else {
        None
    }
}

/// The host compilers' folders that run here, the best first, each with
/// Visual Studio's name of its architecture. A 32-bit process on 64-bit
/// Windows is told the machine's architecture in PROCESSOR_ARCHITEW6432.
/// ARM64 runs x86 programs where it has no native compiler.
fn host_folders(env: &dyn Fn(&str) -> Option<String>) -> Vec<(&'static str, &'static str)> {
    let machine = env("PROCESSOR_ARCHITEW6432").or_else(|| env("PROCESSOR_ARCHITECTURE")).unwrap_or_default();
    if machine.eq_ignore_ascii_case("x86") {
        vec![("HostX86", "x86")]
    } else if machine.eq_ignore_ascii_case("ARM64") {
        vec![("HostARM64", "arm64"), ("HostX86", "x86")]
    } else {
        vec![("HostX64", "x64"), ("HostX86", "x86")]
    }
}

/// The folder of cl.exe in the VC tools `tools_dir` for the first host
/// that has one for `arch`, and that host's own folder, whose DLLs a cross
/// compiler loads.
fn bin_folder(
    tools_dir: &str,
    hosts: &[(&str, &str)],
    arch: &str,
    system: &System,
) -> Option<(String, String)> {
    for (host, host_arch) in hosts {
        let bin = joined(&[tools_dir, "\\bin\\", host, "\\", arch]);
        if (system.exists)(&joined(&[&bin, "\\cl.exe"])) {
            return Some((bin, joined(&[tools_dir, "\\bin\\", host, "\\", host_arch])));
        }
    }
    None
}

/// The install that vswhere.exe names for `arch`'s C++ tools, if it is in
/// its standard place and answers.
fn vswhere_install(arch: &str, system: &System) -> Option<String> {
    let vswhere = joined(&[&program_files_x86(system), "\\Microsoft Visual Studio\\Installer\\vswhere.exe"]);
    if !(system.exists)(&vswhere) {
        return None;
    }
    let component = if arch == "arm64" {
        "Microsoft.VisualStudio.Component.VC.Tools.ARM64"
    } else {
        "Microsoft.VisualStudio.Component.VC.Tools.x86.x64"
    };
    let args = [
        "-latest",
        "-products",
        "*",
        "-requires",
        component,
        "-property",
        "installationPath",
        "-utf8",
        "-nologo",
    ];
    let mut lines = Vec::new();
    split(&(system.run)(&vswhere, &args)?, |byte| byte == b'\r' || byte == b'\n', &mut lines);
    lines.into_iter().next()
}

/// Appends the standard install folders of Visual Studio 2017 and newer
/// that exist to `installs`, the newest first.
fn standard_installs(system: &System, installs: &mut Vec<String>) {
    let mut roots = Vec::new();
    for name in ["ProgramFiles", "ProgramFiles(x86)"].iter() {
        if let Some(root) = (system.env)(name) {
            roots.push(joined(&[without_separator(&root), "\\Microsoft Visual Studio\\"]));
        }
    }
    for year in ["2022", "2019", "2017"].iter() {
        for root in &roots {
            for edition in EDITIONS.iter() {
                let install = joined(&[root, year, "\\", edition]);
                if (system.exists)(&install) {
                    installs.push(install);
                }
            }
        }
    }
}

/// The folder of the install's VC tools: the default version's, else the
/// newest's.
fn vc_tools(install: &str, system: &System) -> Option<String> {
    let msvc = joined(&[install, "\\VC\\Tools\\MSVC"]);
    let default =
        (system.read)(&joined(&[install, "\\VC\\Auxiliary\\Build\\Microsoft.VCToolsVersion.default.txt"]));
    let mut versions = Vec::new();
    match default {
        Some(text) => split(&text, |byte| byte.is_ascii_whitespace(), &mut versions),
        None => versions = (system.list)(&msvc),
    }
    let version = newest(&versions, "")?;
    Some(joined(&[&msvc, "\\", &version]))
}

/// The Windows SDK's root, and the include folder of its newest version
/// that has the C runtime's headers (None: there is none).
fn windows_sdk(system: &System) -> (String, Option<String>) {
    let key = "HKLM\\SOFTWARE\\Microsoft\\Windows Kits\\Installed Roots";
    // The installer writes the key to the 32-bit view, which cc reads.
    let answer = (system.run)("reg", &["query", key, "/v", "KitsRoot10", "/reg:32"]);
    let root = match answer.as_deref().and_then(|text| registry_value(text, "KitsRoot10")) {
        Some(root) => String::from(without_separator(&root)),
        None => joined(&[&program_files_x86(system), "\\Windows Kits\\10"]),
    };
    let include = joined(&[&root, "\\Include"]);
    let mut versions = Vec::new();
    for version in (system.list)(&include) {
        if (system.exists)(&joined(&[&include, "\\", &version, "\\ucrt"])) {
            versions.push(version);
        }
    }
    let sdk = newest(&versions, "10.").map(|version| joined(&[&include, "\\", &version]));
    (root, sdk)
}

/// The value of `name` in what `reg query` printed: the rest of the line
/// after the name and the value's type (`    NAME    REG_SZ    VALUE`).
fn registry_value(text: &str, name: &str) -> Option<String> {
    let mut lines = Vec::new();
    split(text, |byte| byte == b'\r' || byte == b'\n', &mut lines);
    for line in &lines {
        let bytes = line.as_bytes();
        let mut at = 0;
        while at < bytes.len() && bytes[at] == b' ' {
            at += 1;
        }
        if !occurs_at(line, name, at) || !occurs_at(line, " ", at + name.len()) {
            continue;
        }
        // Past the name, the spaces, the type and the spaces.
        at += name.len();
        for in_type in [false, true, false].iter() {
            while at < bytes.len() && (bytes[at] == b' ') != *in_type {
                at += 1;
            }
        }
        let value = line.split_at(at).1.trim_end();
        return if value.is_empty() { None } else { Some(String::from(value)) };
    }
    None
}

/// The newest of the versions that start with `prefix`, by their numbers.
fn newest(versions: &[String], prefix: &str) -> Option<String> {
    let mut best: Option<&String> = None;
    for version in versions {
        if occurs_at(version, prefix, 0) && best.map_or(true, |best| newer(version, best)) {
            best = Some(version);
        }
    }
    best.cloned()
}

/// Whether the dotted version `a` is after `b`, number by number.
fn newer(a: &str, b: &str) -> bool {
    let (mut a_parts, mut b_parts) = (Vec::new(), Vec::new());
    split(a, |byte| byte == b'.', &mut a_parts);
    split(b, |byte| byte == b'.', &mut b_parts);
    for index in 0..a_parts.len().max(b_parts.len()) {
        let a_number = a_parts.get(index).and_then(|part| part.parse::<u64>().ok()).unwrap_or(0);
        let b_number = b_parts.get(index).and_then(|part| part.parse::<u64>().ok()).unwrap_or(0);
        if a_number != b_number {
            return a_number > b_number;
        }
    }
    false
}

/// `plan` with the tools that this machine has, and their variables set in
/// this process, which the compiler and the archiver inherit; or why the
/// build stops. (The build script's, not the tests'.)
#[cfg(all(windows, not(test)))]
pub fn set_up_here(mut plan: Plan, target: &str) -> Result<Plan, String> {
    use std::process::{Command, Stdio};
    let env = |name: &str| std::env::var(name).ok();
    let exists = |path: &str| std::path::Path::new(path).exists();
    let read = |path: &str| std::fs::read_to_string(path).ok();
    let list = |folder: &str| {
        let mut names = Vec::new();
        if let Ok(entries) = std::fs::read_dir(folder) {
            for entry in entries.flatten() {
                names.push(entry.file_name().to_string_lossy().into_owned());
            }
        }
        names
    };
    let run = |program: &str, args: &[&str]| {
        let output =
            Command::new(program).args(args).stdin(Stdio::null()).stderr(Stdio::null()).output().ok()?;
        if !output.status.success() {
            return None;
        }
        Some(String::from_utf8_lossy(&output.stdout).into_owned())
    };
    let system = System { env: &env, exists: &exists, read: &read, list: &list, run: &run };
    for (name, value) in set_up(&mut plan, target, &system)? {
        std::env::set_var(name, value);
    }
    Ok(plan)
}

#[cfg(test)]
#[path = "msvc_tools_tests.rs"]
mod tests;
