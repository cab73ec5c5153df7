//! The build script's decisions on the hosts users build on, this machine's
//! and others: the exact commands and cargo lines for a target and settings.

use super::{decimal, library, number, plan, units, Plan};

/// The one file that exists for these tests: a compiler path with a space.
const EXISTING: &str = "/opt/llvm 14/bin/clang++";

fn plan_for(target: &str, settings: &[(&str, &str)]) -> Plan {
    let env = |name: &str| settings.iter().find(|(key, _)| *key == name).map(|(_, value)| value.to_string());
    plan(target, &env, &|path| path == EXISTING, "OUT")
}

/// The link lines of cargo's, without the prefix `cargo:rustc-`.
fn link_lines(plan: &Plan) -> String {
    let lines: Vec<&str> = plan.said.lines().filter_map(|line| line.strip_prefix("cargo:rustc-")).collect();
    lines.join(" ")
}

const COMMON_LINK: &str = "link-search=native=OUT link-lib=static=kestrelon_core";

/// (target, settings, a unit's command, the archiver's command, the link
/// lines after COMMON_LINK's, which every target has).
type Row<'a> = (&'a str, &'a [(&'a str, &'a str)], &'a str, &'a str, &'a str);

#[test]
fn each_target_and_setting_gives_its_commands_and_link_lines() {
    let rows: &[Row] = &[
        // This machine's host, with each variable.
        ("x86_64-unknown-linux-gnu", &[],
         "c++ -std=c++17 -fPIC -fvisibility=hidden -m64 -Og -I ROOT -c a.cpp -o a.o",
         "ar crs OUT/libkestrelon_core.a a.o b.o", "link-lib=stdc++ link-arg=-Wl,-z,defs"),
        ("x86_64-unknown-linux-gnu", &[("CXX", "clang++"), ("CXXFLAGS", "-stdlib=libc++  -DKST_X"), ("CXXSTDLIB", "c++")],
         "clang++ -std=c++17 -fPIC -fvisibility=hidden --target=x86_64-unknown-linux-gnu -Og -stdlib=libc++ -DKST_X -I ROOT -c a.cpp -o a.o",
         "ar crs OUT/libkestrelon_core.a a.o b.o", "link-lib=c++ link-arg=-Wl,-z,defs"),
        ("x86_64-unknown-linux-gnu", &[("CXX", "ccache g++-12 -Wall"), ("CXXSTDLIB", "")],
         "ccache g++-12 -Wall -std=c++17 -fPIC -fvisibility=hidden -m64 -Og -I ROOT -c a.cpp -o a.o",
         "ar crs OUT/libkestrelon_core.a a.o b.o", "link-arg=-Wl,-z,defs"),
        ("x86_64-unknown-linux-gnu", &[("CXX", EXISTING), ("AR", "/usr/bin/llvm-ar-14"), ("ARFLAGS", "-D")],
         "/opt/llvm 14/bin/clang++ -std=c++17 -fPIC -fvisibility=hidden --target=x86_64-unknown-linux-gnu -Og -I ROOT -c a.cpp -o a.o",
         "/usr/bin/llvm-ar-14 -D crs OUT/libkestrelon_core.a a.o b.o", "link-lib=stdc++ link-arg=-Wl,-z,defs"),
        ("x86_64-unknown-linux-gnu", &[("CXX", "/opt/llvm 13/bin/clang++")],
         "/opt/llvm 13/bin/clang++ -std=c++17 -fPIC -fvisibility=hidden -m64 -Og -I ROOT -c a.cpp -o a.o",
         "ar crs OUT/libkestrelon_core.a a.o b.o", "link-lib=stdc++ link-arg=-Wl,-z,defs"),
        // A cross build's CXX is for its target; the proc macro takes HOST_CXX.
        ("x86_64-unknown-linux-gnu", &[("CXX", "aarch64-linux-gnu-g++"), ("HOST_CXX", "c++")],
         "c++ -std=c++17 -fPIC -fvisibility=hidden -m64 -Og -I ROOT -c a.cpp -o a.o",
         "ar crs OUT/libkestrelon_core.a a.o b.o", "link-lib=stdc++ link-arg=-Wl,-z,defs"),
        // macOS: libc++, the oldest macOS to run on (rustc's default for the
        // target, or the user's), and ld64 refuses undefined symbols of itself.
        ("x86_64-apple-darwin", &[],
         "c++ -std=c++17 -fPIC -fvisibility=hidden -m64 -mmacosx-version-min=10.12 -Og -I ROOT -c a.cpp -o a.o",
         "ar crs OUT/libkestrelon_core.a a.o b.o", "link-lib=c++"),
        ("aarch64-apple-darwin", &[],
         "c++ -std=c++17 -fPIC -fvisibility=hidden -mmacosx-version-min=11.0 -Og -I ROOT -c a.cpp -o a.o",
         "ar crs OUT/libkestrelon_core.a a.o b.o", "link-lib=c++"),
        ("aarch64-apple-darwin", &[("CXX", "clang++"), ("MACOSX_DEPLOYMENT_TARGET", "12.3")],
         "clang++ -std=c++17 -fPIC -fvisibility=hidden --target=arm64-apple-darwin -mmacosx-version-min=12.3 -Og -I ROOT -c a.cpp -o a.o",
         "ar crs OUT/libkestrelon_core.a a.o b.o", "link-lib=c++"),
        // Windows: cl.exe and lib.exe, no runtime named (cl.exe's objects
        // name theirs); msvc_tools.rs finds them where this machine has them.
        ("x86_64-pc-windows-msvc", &[],
         "cl.exe /nologo /std:c++17 /EHsc /MD /O1 /I ROOT /c a.cpp /Foa.o",
         "lib.exe /nologo /OUT:OUT/kestrelon_core.lib a.o b.o", ""),
        ("x86_64-pc-windows-msvc", &[("CARGO_CFG_TARGET_FEATURE", "crt-static,sse2"), ("CXX", "sccache clang-cl"),
                                     ("CXXFLAGS", "/W4"), ("AR", "llvm-lib"), ("ARFLAGS", "/WX")],
         "sccache clang-cl /nologo /std:c++17 /EHsc /MT -m64 /O1 /W4 /I ROOT /c a.cpp /Foa.o",
         "llvm-lib /nologo /WX /OUT:OUT/kestrelon_core.lib a.o b.o", ""),
        // An archiver of ar's kind takes ar's flags on any target, one of
        // lib.exe's kind lib.exe's.
        ("x86_64-pc-windows-msvc", &[("AR", "llvm-ar"), ("ARFLAGS", "-D")],
         "cl.exe /nologo /std:c++17 /EHsc /MD /O1 /I ROOT /c a.cpp /Foa.o",
         "llvm-ar -D crs OUT/kestrelon_core.lib a.o b.o", ""),
        ("x86_64-unknown-linux-gnu", &[("AR", "/usr/bin/llvm-lib-14")],
         "c++ -std=c++17 -fPIC -fvisibility=hidden -m64 -Og -I ROOT -c a.cpp -o a.o",
         "/usr/bin/llvm-lib-14 /nologo /OUT:OUT/libkestrelon_core.a a.o b.o", "link-lib=stdc++ link-arg=-Wl,-z,defs"),
        // Windows GNU links libstdc++ in, so that the DLL needs no MinGW DLL.
        ("x86_64-pc-windows-gnu", &[],
         "g++.exe -std=c++17 -fvisibility=hidden -m64 -Og -I ROOT -c a.cpp -o a.o",
         "ar crs OUT/libkestrelon_core.a a.o b.o", "link-lib=static:-bundle=stdc++"),
        ("x86_64-pc-windows-gnu", &[("CXXSTDLIB", "stdc++")],
         "g++.exe -std=c++17 -fvisibility=hidden -m64 -Og -I ROOT -c a.cpp -o a.o",
         "ar crs OUT/libkestrelon_core.a a.o b.o", "link-lib=stdc++"),
        ("x86_64-unknown-freebsd", &[],
         "c++ -std=c++17 -fPIC -fvisibility=hidden -m64 -Og -I ROOT -c a.cpp -o a.o",
         "ar crs OUT/libkestrelon_core.a a.o b.o", "link-lib=c++ link-arg=-Wl,-z,defs"),
        ("aarch64-linux-android", &[],
         "c++ -std=c++17 -fPIC -fvisibility=hidden -Og -I ROOT -c a.cpp -o a.o",
         "ar crs OUT/libkestrelon_core.a a.o b.o", "link-lib=c++_shared link-arg=-Wl,-z,defs"),
        ("aarch64-linux-android", &[("CXX", "clang++")],
         "clang++ -std=c++17 -fPIC -fvisibility=hidden --target=aarch64-linux-android -Og -I ROOT -c a.cpp -o a.o",
         "ar crs OUT/libkestrelon_core.a a.o b.o", "link-lib=c++_shared link-arg=-Wl,-z,defs"),
        ("aarch64-linux-android", &[("CXX", "aarch64-linux-android21-clang++")],
         "aarch64-linux-android21-clang++ -std=c++17 -fPIC -fvisibility=hidden -Og -I ROOT -c a.cpp -o a.o",
         "ar crs OUT/libkestrelon_core.a a.o b.o", "link-lib=c++_shared link-arg=-Wl,-z,defs"),
    ];
    let objects = ["a.o".to_string(), "b.o".to_string()];
    for (target, settings, unit, archive, links) in rows {
        let plan = plan_for(target, settings);
        let case = target.to_string() + " " + &format!("{:?}", settings);
        assert_eq!(plan.unit("ROOT", "a.cpp", "a.o").join(" "), *unit, "{}", case);
        assert_eq!(
            plan.archive(&("OUT/".to_string() + plan.archive_name), &objects).join(" "),
            *archive,
            "{}",
            case
        );
        let expected =
            if links.is_empty() { COMMON_LINK.to_string() } else { COMMON_LINK.to_string() + " " + links };
        assert_eq!(link_lines(&plan), expected, "{}", case);
    }
}

#[test]
fn a_variable_is_read_under_its_most_specific_name_and_each_name_reruns_the_build() {
    let target = "aarch64-unknown-linux-gnu";
    let everything = [
        ("CXX_aarch64-unknown-linux-gnu", "g++-target"),
        ("CXX_aarch64_unknown_linux_gnu", "g++-underscored"),
        ("HOST_CXX", "g++-host"),
        ("CXX", "g++-all"),
    ];
    // Each row leaves out the names before it: the first one left is read.
    for (index, (name, compiler)) in everything.iter().enumerate() {
        let plan = plan_for(target, &everything[index..]);
        assert_eq!(plan.unit("ROOT", "a.cpp", "a.o")[0], *compiler);
        assert_eq!(plan.compiler_from.as_deref(), Some(*name));
    }
    let plan = plan_for(target, &[]);
    assert_eq!(plan.compiler_from, None);
    assert!(!plan.said.contains("MACOSX_DEPLOYMENT_TARGET"));
    assert!(plan_for("x86_64-apple-darwin", &[])
        .said
        .contains("rerun-if-env-changed=MACOSX_DEPLOYMENT_TARGET\n"));
    for variable in ["CXX", "CXXFLAGS", "AR", "ARFLAGS", "CXXSTDLIB"] {
        let suffixes = ["_aarch64-unknown-linux-gnu", "_aarch64_unknown_linux_gnu"];
        let names = [
            variable.to_string() + suffixes[0],
            variable.to_string() + suffixes[1],
            "HOST_".to_string() + variable,
            variable.to_string(),
        ];
        for name in names {
            assert!(
                plan.said.contains(&("cargo:rerun-if-env-changed=".to_string() + &name + "\n")),
                "{}",
                name
            );
        }
    }
}

#[test]
fn the_library_list_holds_every_file_that_its_files_include_and_the_weight_of_each_source() {
    // A header missing from the list would leave the archive stale when it
    // changes; a source missing from it is an undefined symbol at the link.
    let (mut listed, mut weights) = (Vec::new(), Vec::new());
    library(&mut listed, &mut weights);
    for (file, weight) in listed.iter().zip(&weights) {
        assert_eq!(
            file.ends_with(".cpp"),
            *weight > 0,
            "{}: a source, and only a source, has its weight",
            file
        );
        let path = std::path::Path::new(env!("CARGO_MANIFEST_DIR")).join(file);
        let text = std::fs::read_to_string(&path).unwrap_or_else(|error| panic!("{}: {}", file, error));
        for line in text.lines() {
            // Includes name their files by the path from the package's root.
            if let Some(rest) = line.strip_prefix("#include \"") {
                let included = &rest[..rest.find('"').unwrap()];
                assert!(
                    listed.iter().any(|path| path == included),
                    "{} includes {}, which the list lacks",
                    file,
                    included
                );
            }
        }
    }
}

#[test]
fn sources_are_dealt_into_units_of_about_equal_weight_one_each_where_jobs_are_to_spare() {
    let weights = [5, 9, 2, 7, 7, 1];
    // (jobs, the unit of each source)
    let cases: &[(usize, &[usize])] = &[
        (6, &[3, 0, 4, 1, 2, 5]),
        (64, &[3, 0, 4, 1, 2, 5]),
        (1, &[0, 0, 0, 0, 0, 0]),
        (0, &[0, 0, 0, 0, 0, 0]),
        // 9 | 7 | 7, then 5 to the first 7, 2 to the other, 1 to the 9.
        (3, &[1, 0, 2, 1, 2, 0]),
        (2, &[0, 0, 0, 1, 1, 1]),
    ];
    for (jobs, expected) in cases {
        assert_eq!(units(&weights, *jobs), *expected, "{} jobs", jobs);
    }
    assert_eq!(units(&[], 4), Vec::<usize>::new());
}

#[test]
fn numbers_read_and_write_in_decimal() {
    for (text, value) in
        [("0", Some(0)), ("16", Some(16)), ("007", Some(7)), ("999999999", Some(999_999_999))]
    {
        assert_eq!(number(text), value, "{}", text);
    }
    for text in ["", "-1", "1.5", " 2", "1000000000"] {
        assert_eq!(number(text), None, "{}", text);
    }
    for value in [0, 7, 10, 19, 100, 12345] {
        assert_eq!(decimal(value), value.to_string());
    }
}
