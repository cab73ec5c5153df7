//! The search for Visual Studio's tools on fake Windows machines: their
//! environment, files and the answers of vswhere.exe and reg, with the exact
//! tools and variables found for each.

use super::super::plan;
use super::{find, set_up, System};

type Pairs = Vec<(String, String)>;

fn pairs(items: &[(&str, &str)]) -> Pairs {
    items.iter().map(|(key, value)| (key.to_string(), value.to_string())).collect()
}

/// A Windows machine: variables, files (path, contents) and the programs'
/// answers (command line, output).
struct Machine {
    env: Pairs,
    files: Pairs,
    answers: Pairs,
}

fn value(pairs: &Pairs, key: &str) -> Option<String> {
    pairs.iter().find(|(name, _)| name == key).map(|(_, value)| value.clone())
}

impl Machine {
    fn with<T>(&self, body: impl FnOnce(&System) -> T) -> T {
        let env = |name: &str| value(&self.env, name);
        let exists = |path: &str| {
            let folder = path.to_string() + "\\";
            self.files.iter().any(|(file, _)| file == path || file.starts_with(&folder))
        };
        let read = |path: &str| value(&self.files, path);
        let list = |folder: &str| {
            let mut names: Vec<String> = Vec::new();
            for (file, _) in &self.files {
                if let Some(rest) = file.strip_prefix(&(folder.to_string() + "\\")) {
                    let name = rest.split('\\').next().unwrap().to_string();
                    if !names.contains(&name) {
                        names.push(name);
                    }
                }
            }
            names
        };
        let run = |program: &str, args: &[&str]| {
            value(&self.answers, &(program.to_string() + " " + &args.join(" ")))
        };
        body(&System { env: &env, exists: &exists, read: &read, list: &list, run: &run })
    }
}

/// The variables of a plain shell on x64 Windows, with `more` replacing or
/// adding some.
fn x64_env(more: &[(&str, &str)]) -> Pairs {
    let mut env = pairs(&[
        ("ProgramFiles", r"C:\Program Files"),
        ("ProgramFiles(x86)", r"C:\Program Files (x86)"),
        ("PROCESSOR_ARCHITECTURE", "AMD64"),
        ("PATH", OLD_PATH),
    ]);
    for (name, value) in pairs(more) {
        env.retain(|(old, _)| *old != name);
        env.push((name, value));
    }
    env
}

const OLD_PATH: &str = r"C:\Windows\system32;C:\Windows";
const VSWHERE: &str = r"C:\Program Files (x86)\Microsoft Visual Studio\Installer\vswhere.exe";
const VSWHERE_ARGS: &str = " -latest -products * -requires Microsoft.VisualStudio.Component.VC.Tools.";
const VSWHERE_REST: &str = " -property installationPath -utf8 -nologo";
const REG_QUERY: &str =
    r"reg query HKLM\SOFTWARE\Microsoft\Windows Kits\Installed Roots /v KitsRoot10 /reg:32";

/// vswhere.exe's answer `install` when asked for the tools of `tools`.
fn vswhere_answer(tools: &str, install: &str) -> (String, String) {
    (VSWHERE.to_string() + VSWHERE_ARGS + tools + VSWHERE_REST, install.to_string() + "\r\n")
}

/// A Windows SDK in its default folder: the newest version with the C
/// runtime's headers is 10.0.22621.0 (10.0.26100.0 lacks them).
fn default_sdk() -> Pairs {
    let root = r"C:\Program Files (x86)\Windows Kits\10\Include\";
    pairs(&[
        (&(root.to_string() + r"10.0.19041.0\ucrt\stdlib.h"), ""),
        (&(root.to_string() + r"10.0.22621.0\ucrt\stdlib.h"), ""),
        (&(root.to_string() + r"10.0.26100.0\um\windows.h"), ""),
    ])
}

/// The INCLUDE folders of an SDK's version folder.
fn sdk_include(version: &str) -> String {
    [r"\ucrt", r"\um", r"\shared"].iter().map(|part| version.to_string() + part).collect::<Vec<_>>().join(";")
}

fn default_sdk_include() -> String {
    sdk_include(r"C:\Program Files (x86)\Windows Kits\10\Include\10.0.22621.0")
}

/// A fake cl.exe in the VC tools folder `vc` for `host` (its folder) and
/// `arch`.
fn cl(vc: &str, host: &str, arch: &str) -> (String, String) {
    (format!(r"{}\bin\{}\{}\cl.exe", vc, host, arch), String::new())
}

/// An install's file that names its default VC tools version.
fn default_version(install: &str, version: &str) -> (String, String) {
    (
        install.to_string() + r"\VC\Auxiliary\Build\Microsoft.VCToolsVersion.default.txt",
        version.to_string() + "\r\n",
    )
}

/// What the search gives (the compiler, the archiver, the variables set),
/// or the beginning of its message.
type Found = Result<(String, String, Pairs), String>;

/// The tools of the VC tools folder `vc` for `host` and `arch`, with PATH
/// set to their folder, the host's own (`host_arch`) where it is another,
/// and `old_path`; INCLUDE to VC's include folder, `sdk` and `old_include`.
fn found_in(
    vc: &str,
    (host, host_arch): (&str, &str),
    arch: &str,
    sdk: &str,
    old_path: &str,
    old_include: &str,
) -> Found {
    let bin = format!(r"{}\bin\{}\{}", vc, host, arch);
    let mut path = bin.clone();
    if host_arch != arch {
        path += &format!(r";{}\bin\{}\{}", vc, host, host_arch);
    }
    let mut include = format!(r"{}\include;{}", vc, sdk);
    for (variable, old) in [(&mut path, old_path), (&mut include, old_include)] {
        if !old.is_empty() {
            *variable += &(";".to_string() + old);
        }
    }
    let env = pairs(&[("PATH", &path), ("INCLUDE", &include)]);
    Ok((bin.clone() + r"\cl.exe", bin + r"\lib.exe", env))
}

const HOST_X64: (&str, &str) = ("HostX64", "x64");
const HOST_X86: (&str, &str) = ("HostX86", "x86");

#[test]
fn each_machine_gives_its_tools_and_their_variables() {
    let vs = r"D:\VS\VC\Tools\MSVC\14.38.33130";
    let vs_default = default_version(r"D:\VS", "14.38.33130");
    // A newer version than the default, which is not taken.
    let vs_newer = cl(r"D:\VS\VC\Tools\MSVC\14.39.33519", "HostX64", "x64");
    let community = r"C:\Program Files\Microsoft Visual Studio\2022\Community\VC\Tools\MSVC\14.40.33807";
    let build_tools =
        r"C:\Program Files (x86)\Microsoft Visual Studio\2019\BuildTools\VC\Tools\MSVC\14.29.30133";
    let prompt = [
        ("VCINSTALLDIR", r"D:\VS\VC\"),
        ("VSINSTALLDIR", r"D:\VS\"),
        ("VCToolsInstallDir", r"D:\VS\VC\Tools\MSVC\14.38.33130\"),
        ("VSCMD_ARG_TGT_ARCH", "x64"),
        ("INCLUDE", r"D:\VS\VC\Tools\MSVC\14.38.33130\include;C:\prompt"),
        ("PATH", r"D:\VS\VC\Tools\MSVC\14.38.33130\bin\HostX64\x64;C:\Windows"),
    ];
    let registry_sdk = pairs(&[(r"E:\Windows Kits\10\Include\10.0.22000.0\ucrt\stdlib.h", "")]);
    let reg_answer = "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows Kits\\Installed Roots\r\n    \
                      KitsRoot10    REG_SZ    E:\\Windows Kits\\10\\\r\n\r\n";
    let vswhere = (VSWHERE.to_string(), String::new());
    let sdk = default_sdk();
    let old = OLD_PATH;

    // (what the case shows, target, environment, files, answers, found)
    let rows: Vec<(&str, &str, Pairs, Pairs, Pairs, Found)> = vec![
        ("a developer prompt for the target: its tools, its own PATH and INCLUDE",
         "x86_64-pc-windows-msvc", x64_env(&prompt), vec![vs_default.clone(), cl(vs, "HostX64", "x64")], vec![],
         Ok((vs.to_string() + r"\bin\HostX64\x64\cl.exe", vs.to_string() + r"\bin\HostX64\x64\lib.exe", vec![]))),
        ("a prompt for another target: its install, with PATH and INCLUDE set, the old ones after",
         "aarch64-pc-windows-msvc", x64_env(&prompt),
         [vec![vs_default.clone(), cl(vs, "HostX64", "arm64")], sdk.clone()].concat(), vec![],
         found_in(vs, HOST_X64, "arm64", &default_sdk_include(), prompt[5].1, prompt[4].1)),
        ("vswhere's install before the standard folders, its default version; the registry's SDK",
         "x86_64-pc-windows-msvc", x64_env(&[]),
         [vec![vswhere.clone(), vs_default.clone(), cl(vs, "HostX64", "x64"), vs_newer, cl(community, "HostX64", "x64")],
          registry_sdk, sdk.clone()].concat(),
         vec![vswhere_answer("x86.x64", r"D:\VS"), (REG_QUERY.to_string(), reg_answer.to_string())],
         found_in(vs, HOST_X64, "x64", &sdk_include(r"E:\Windows Kits\10\Include\10.0.22000.0"), old, "")),
        ("vswhere asked for the ARM64 tools",
         "aarch64-pc-windows-msvc", x64_env(&[]),
         [vec![vswhere.clone(), vs_default.clone(), cl(vs, "HostX64", "arm64")], sdk.clone()].concat(),
         vec![vswhere_answer("ARM64", r"D:\VS")],
         found_in(vs, HOST_X64, "arm64", &default_sdk_include(), old, "")),
        ("an install without the target's tools is passed over, for the standard folders",
         "aarch64-pc-windows-msvc", x64_env(&[]),
         [vec![vswhere.clone(), vs_default.clone(), cl(vs, "HostX64", "x64"), cl(build_tools, "HostX64", "arm64")],
          sdk.clone()].concat(),
         vec![vswhere_answer("ARM64", r"D:\VS")],
         found_in(build_tools, HOST_X64, "arm64", &default_sdk_include(), old, "")),
        ("the standard folders, the newest year first; the default SDK folder",
         "x86_64-pc-windows-msvc", x64_env(&[]),
         [vec![cl(build_tools, "HostX64", "x64"),
               cl(r"C:\Program Files (x86)\Microsoft Visual Studio\2017\Community\VC\Tools\MSVC\14.16.27023", "HostX64", "x64")],
          sdk.clone()].concat(),
         vec![],
         found_in(build_tools, HOST_X64, "x64", &default_sdk_include(), old, "")),
        ("without the default version's file, the newest version by its numbers",
         "x86_64-pc-windows-msvc", x64_env(&[]),
         [vec![cl(community, "HostX64", "x64"),
               cl(r"C:\Program Files\Microsoft Visual Studio\2022\Community\VC\Tools\MSVC\14.9.0", "HostX64", "x64")],
          sdk.clone()].concat(),
         vec![],
         found_in(community, HOST_X64, "x64", &default_sdk_include(), old, "")),
        ("a 32-bit process on x64 Windows: the x64 host's compiler for x86",
         "i686-pc-windows-msvc", x64_env(&[("PROCESSOR_ARCHITECTURE", "x86"), ("PROCESSOR_ARCHITEW6432", "AMD64")]),
         [vec![cl(community, "HostX86", "x86"), cl(community, "HostX64", "x86")], sdk.clone()].concat(), vec![],
         found_in(community, HOST_X64, "x86", &default_sdk_include(), old, "")),
        ("x86 Windows: the x86 host's compiler",
         "i686-pc-windows-msvc", x64_env(&[("PROCESSOR_ARCHITECTURE", "x86")]),
         [vec![cl(community, "HostX86", "x86"), cl(community, "HostX64", "x86")], sdk.clone()].concat(), vec![],
         found_in(community, HOST_X86, "x86", &default_sdk_include(), old, "")),
        ("ARM64 Windows: its own compiler",
         "aarch64-pc-windows-msvc", x64_env(&[("PROCESSOR_ARCHITECTURE", "ARM64")]),
         [vec![cl(community, "HostX86", "arm64"), cl(community, "HostARM64", "arm64")], sdk.clone()].concat(), vec![],
         found_in(community, ("HostARM64", "arm64"), "arm64", &default_sdk_include(), old, "")),
        ("ARM64 Windows without its own compiler: the x86 one, which it emulates",
         "aarch64-pc-windows-msvc", x64_env(&[("PROCESSOR_ARCHITECTURE", "ARM64")]),
         [vec![cl(community, "HostX86", "arm64")], sdk.clone()].concat(), vec![],
         found_in(community, HOST_X86, "arm64", &default_sdk_include(), old, "")),
        ("no install, but cl.exe on PATH: taken as it is",
         "x86_64-pc-windows-msvc", x64_env(&[("PATH", r"C:\Windows;C:\MyVC\bin\")]),
         [vec![(r"C:\MyVC\bin\cl.exe".to_string(), String::new())], sdk.clone()].concat(), vec![],
         Ok(("cl.exe".to_string(), "lib.exe".to_string(), vec![]))),
        ("nothing installed",
         "x86_64-pc-windows-msvc", x64_env(&[]), [vec![vswhere.clone()], sdk.clone()].concat(),
         vec![vswhere_answer("x86.x64", "")],
         Err("cannot find the MSVC C++ compiler for x86_64-pc-windows-msvc: ".to_string())),
        ("the tools without a Windows SDK",
         "x86_64-pc-windows-msvc", x64_env(&[]), vec![cl(build_tools, "HostX64", "x64"), sdk[2].clone()], vec![],
         Err(format!(r"found Visual Studio's C++ tools in {}\bin\HostX64\x64 but no Windows SDK in C:\Program Files (x86)\Windows Kits\10\Include: ", build_tools))),
        ("an architecture without Visual Studio's folders known",
         "thumbv7a-pc-windows-msvc", x64_env(&[]), [vec![cl(build_tools, "HostX64", "x64")], sdk.clone()].concat(), vec![],
         Err("the build finds Visual Studio's C++ tools for x86-64, x86 and ARM64 only, ".to_string())),
    ];
    for (case, target, env, files, answers, expected) in rows {
        let machine = Machine { env, files, answers };
        let got = machine.with(|system| find(target, system)).map(|tools| (tools.cl, tools.lib, tools.env));
        match (&got, &expected) {
            (Err(message), Err(beginning)) => {
                assert!(message.starts_with(beginning.as_str()), "{}: {}", case, message)
            }
            _ => assert_eq!(got, expected, "{}", case),
        }
    }
}

#[test]
fn nothing_installed_says_what_to_install_and_how_to_name_a_compiler() {
    let machine = Machine { env: x64_env(&[]), files: vec![], answers: vec![] };
    let message = machine.with(|system| find("x86_64-pc-windows-msvc", system)).err().unwrap();
    assert!(message.contains("Install Visual Studio Build Tools"), "{}", message);
    assert!(message.contains("\"Desktop development with C++\" workload"), "{}", message);
    assert!(message.contains("point CXX at a C++17 compiler (e.g. CXX=clang-cl)"), "{}", message);
}

#[test]
fn the_tools_found_replace_only_the_defaults_and_clang_cl_takes_their_variables() {
    let build_tools =
        r"C:\Program Files (x86)\Microsoft Visual Studio\2019\BuildTools\VC\Tools\MSVC\14.29.30133";
    let llvm = pairs(&[
        (r"C:\LLVM\bin\clang-cl.exe", ""),
        (r"C:\LLVM\bin\llvm-lib.exe", ""),
        (r"D:\llvm17\clang-cl-17.exe", ""),
    ]);
    let installed = [vec![cl(build_tools, "HostX64", "x64")], default_sdk(), llvm.clone()].concat();
    let cl_exe = build_tools.to_string()
        + r"\bin\HostX64\x64\cl.exe /nologo /std:c++17 /EHsc /MD /O1 /I ROOT /c a.cpp /Foa.o";
    let lib_exe = build_tools.to_string() + r"\bin\HostX64\x64\lib.exe /nologo /OUT:a.lib a.o";
    let clang_cl = " /nologo /std:c++17 /EHsc /MD -m64 /O1 /I ROOT /c a.cpp /Foa.o";
    let llvm_lib = r"C:\LLVM\bin\llvm-lib.exe /nologo /OUT:a.lib a.o";
    // (the machine's files, settings, the plan's compiler and archiver and
    // whether the tools' variables are set; or the message's beginning)
    type Row<'a> = (&'a Pairs, &'a [(&'a str, &'a str)], Result<(String, &'a str, bool), &'a str>);
    let rows: Vec<Row> = vec![
        (&installed, &[], Ok((cl_exe.clone(), &lib_exe, true))),
        (&installed, &[("AR", "llvm-lib")], Ok((cl_exe.clone(), "llvm-lib /nologo /OUT:a.lib a.o", true))),
        (
            &installed,
            &[("CXX", "cl.exe"), ("AR", "lib.exe")],
            Ok((
                "cl.exe /nologo /std:c++17 /EHsc /MD /O1 /I ROOT /c a.cpp /Foa.o".to_string(),
                "lib.exe /nologo /OUT:a.lib a.o",
                false,
            )),
        ),
        // clang-cl takes the llvm-lib beside it, found through PATH or its
        // path (with or without `.exe`), else lib.exe; and the variables.
        (
            &installed,
            &[("CXX", "clang-cl"), ("PATH", r"C:\Windows;C:\LLVM\bin\")],
            Ok(("clang-cl".to_string() + clang_cl, llvm_lib, true)),
        ),
        (
            &installed,
            &[("CXX", r"C:\LLVM\bin\clang-cl")],
            Ok((r"C:\LLVM\bin\clang-cl".to_string() + clang_cl, llvm_lib, true)),
        ),
        (
            &installed,
            &[("CXX", r"sccache D:\llvm17\clang-cl-17.exe")],
            Ok((r"sccache D:\llvm17\clang-cl-17.exe".to_string() + clang_cl, &lib_exe, true)),
        ),
        (
            &installed,
            &[("CXX", "clang-cl"), ("AR", "llvm-ar")],
            Ok(("clang-cl".to_string() + clang_cl, "llvm-ar crs a.lib a.o", true)),
        ),
        (&llvm, &[], Err("cannot find the MSVC C++ compiler")),
        (
            &llvm,
            &[("CXX", r"C:\LLVM\bin\clang-cl.exe")],
            Ok((r"C:\LLVM\bin\clang-cl.exe".to_string() + clang_cl, llvm_lib, false)),
        ),
    ];
    for (files, settings, expected) in rows {
        let target = "x86_64-pc-windows-msvc";
        let machine = Machine { env: x64_env(settings), files: files.clone(), answers: vec![] };
        let mut plan = plan(target, &|name| value(&machine.env, name), &|_| false, "OUT");
        let result = machine.with(|system| set_up(&mut plan, target, system));
        match expected {
            Ok((compiler, archiver, set)) => {
                let mut variables = vec![];
                if set {
                    let path = value(&machine.env, "PATH").unwrap();
                    variables =
                        found_in(build_tools, HOST_X64, "x64", &default_sdk_include(), &path, "").unwrap().2;
                }
                assert_eq!(result, Ok(variables), "{:?}", settings);
                let objects = ["a.o".to_string()];
                let commands =
                    (plan.unit("ROOT", "a.cpp", "a.o").join(" "), plan.archive("a.lib", &objects).join(" "));
                assert_eq!(commands, (compiler, archiver.to_string()), "{:?}", settings);
            }
            Err(beginning) => assert!(result.unwrap_err().starts_with(beginning), "{:?}", settings),
        }
    }
    // Other targets are not the search's.
    let mut plan = plan("x86_64-pc-windows-gnu", &|_| None, &|_| false, "OUT");
    let machine = Machine { env: x64_env(&[]), files: installed, answers: vec![] };
    assert_eq!(machine.with(|system| set_up(&mut plan, "x86_64-pc-windows-gnu", system)), Ok(vec![]));
}
