#!/usr/bin/env python3
"""End-to-end cases through real rustc, against the stand-in framework.

Every case is one Rust file compiled with rustc against the stand-in `kestrelon`
crate (built once with cargo):

  pass/NAME.rs   must compile (warnings are errors) and run; its exit status,
                 and its standard output when NAME.stdout exists, are checked.
  fail/NAME.rs   must not compile; rustc's standard error, normalised, must
                 equal NAME.stderr. With --errors-only, only the messages of
                 the errors that the macros report must equal those of
                 NAME.stderr, in order, token texts in backticks compared
                 without white space: what compilers of every version print
                 alike, while their own errors, notes, layout and spacing of
                 printed tokens differ between versions.

A case's first lines may hold directives, one per line:
  //@ edition: 2018          edition to compile with (default 2021, or --edition)
  //@ test                   build with the test harness (--test)
  //@ run-args: ARGS         arguments for the program
  //@ exit: N                expected exit status (default 0)
  //@ stdout-contains: TEXT  a line of standard output must contain TEXT
  //@ stderr-contains: TEXT  a line of standard error must contain TEXT
  //@ output-contains: TEXT  a line of either must contain TEXT (where a test
                             harness prints it differs between versions)
  //@ min-rustc: 1.N         skipped on older compilers (a case about what
                             newer ones hand to the macros)
  //@ errors: N              a fail case: rustc reports exactly N errors, one
                             for each mistake: a macro's failure adds none

With --expander TOOL, every case goes through `TOOL FILE` (kestrelon-expand,
which expands the macros in place without rustc) first: a pass case's
expanded file must build (warnings allowed: lints see generated code as the
user's there) and run as the case says; for a fail case the tool must fail
and report the same `LINE:COL: message` failures as rustc's golden errors
(but for uses written by a `macro_rules!` expansion, which the tool leaves).

Whatever the case, rustc must never panic, abort or report an internal
compiler error. Run with --bless to rewrite the golden files.

With --baseline the stand-in framework is built on bench/pure_rust_baseline, the pure-Rust
crate that the benchmarks compare against, instead of this package: the baseline
must pass every case too, golden errors included, for the comparison to be
of the same work.

--rustc and --cargo choose the toolchain (cargo builds the framework with that
rustc); give each toolchain its own --target-dir, since a proc-macro library
loads only into the compiler that built it.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# Signs that the compiler itself broke rather than reporting an error.
CRASH_SIGNS = [
    "internal compiler error",
    "panicked",
    "proc macro panicked",
    "query stack during panic",
    "aborting due to unexpected",
    "SIGSEGV",
    "SIGABRT",
]


def framework_on_baseline(scratch):
    """Makes `scratch` a workspace like this one, of a copy of the stand-in
    framework whose macros are the baseline's: its sources print as this one's."""
    shutil.copytree(os.path.join(ROOT, "framework"), os.path.join(scratch, "framework"))
    manifest = os.path.join(scratch, "framework", "Cargo.toml")
    with open(manifest, encoding="utf-8") as source:
        text = source.read()
    ours = 'kestrelon_macro = { path = ".." }'
    if ours not in text:
        sys.exit("framework/Cargo.toml no longer names its macros as " + ours)
    baseline = 'kestrelon_macro = {{ path = "{}", package = "kestrelon_pure_rust_baseline" }}'.format(
        os.path.join(ROOT, "bench", "pure_rust_baseline"))
    with open(manifest, "w", encoding="utf-8") as out:
        out.write(text.replace(ours, baseline))
    with open(os.path.join(scratch, "Cargo.toml"), "w", encoding="utf-8") as out:
        out.write('[workspace]\nmembers = ["framework"]\n')


def build_framework(cargo, rustc, target_dir=None, workspace=ROOT):
    """Builds the stand-in framework of `workspace` with `rustc`; returns
    (rlib path, dependency dir)."""
    env = dict(os.environ, RUSTC=rustc)
    if target_dir:
        env["CARGO_TARGET_DIR"] = target_dir
    out = subprocess.run(
        [cargo, "build", "--quiet", "-p", "kestrelon", "--message-format=json"],
        cwd=workspace, env=env, stdout=subprocess.PIPE, check=True, text=True).stdout
    rlib = deps = None
    for line in out.splitlines():
        message = json.loads(line)
        if message.get("reason") != "compiler-artifact":
            continue
        for path in message["filenames"]:
            if message["target"]["name"] == "kestrelon" and path.endswith(".rlib"):
                rlib = path
            if message["target"]["name"] in ("kestrelon_macro", "kestrelon_pure_rust_baseline"):
                deps = os.path.dirname(path)
    if not rlib or not deps:
        sys.exit("cargo built no stand-in framework")
    return rlib, deps


def directives(source, edition="2021"):
    found = {"edition": edition, "test": False, "run-args": "", "exit": "0",
             "stdout-contains": [], "stderr-contains": [], "output-contains": [], "min-rustc": "1.0",
             "errors": None}
    for line in source.splitlines():
        match = re.match(r"//@ ([a-z-]+)(?::\s?(.*))?$", line)
        if not match:
            continue
        key, value = match.group(1), match.group(2)
        if key not in found:
            raise ValueError("unknown directive //@ " + key)
        if isinstance(found[key], list):
            found[key].append(value)
        elif isinstance(found[key], bool):
            found[key] = True
        else:
            found[key] = value
    return found


def parse_version(text):
    return tuple(int(part) for part in re.findall(r"\d+", text)[:2])


def rustc_version(rustc):
    """(major, minor) of `rustc --version`."""
    return parse_version(subprocess.run([rustc, "--version"], capture_output=True, text=True, check=True).stdout)


def normalise(stderr, case_dir):
    text = stderr.replace(case_dir + os.sep, "$DIR/")
    lines = [line.rstrip() for line in text.splitlines()]
    return "\n".join(lines).strip() + "\n"


# How the macros' own errors begin.
MACRO_ERROR = re.compile(r"error: (\[kestrelon::(main|test)\]|\[CapabilityTrait\]|No argument! |Wrong argument: |"
                         r"explicit panic$)", re.M)


def macro_errors(stderr):
    """The blocks of rustc's standard error that report the macros' errors."""
    return [block for block in stderr.split("\n\n") if MACRO_ERROR.match(block)]


def error_lines(stderr):
    """The first lines of the macros' errors. Token texts in backticks lose their
    white space: each compiler prints tokens with its own spacing (`(node : T)`
    on 1.63, `(node: T)` later)."""
    return [re.sub(r"`[^`]*`", lambda code: re.sub(r"\s+", "", code.group(0)), block.splitlines()[0])
            for block in macro_errors(stderr)]


def crash_in(text):
    return [sign for sign in CRASH_SIGNS if sign in text]


def compile_case(rustc, path, options, rlib, deps, out_dir, extra):
    name = os.path.splitext(os.path.basename(path))[0]
    binary = os.path.join(out_dir, name)
    command = [rustc, "--edition", options["edition"], "--crate-name", name.replace("-", "_"),
               "--color", "never", "-C", "debuginfo=0", "--extern", "kestrelon=" + rlib,
               "-L", "dependency=" + deps, "-o", binary, path] + extra
    if options["test"]:
        command.insert(1, "--test")
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return result, binary


def check_lines(kind, wanted, text):
    problems = []
    for needle in wanted:
        if needle not in text:
            problems.append("{} lacks {!r}".format(kind, needle))
    return problems


def expand_in_place(expander, path):
    return subprocess.run([expander, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def in_macro_call(line):
    """Whether the text of a line before an error's column is inside the
    arguments of a macro call, `name!(...`."""
    depth = 0
    for call in re.finditer(r"\w!\s*[(\[{]|[()\[\]{}]", line):
        if call.group(0)[-1] in "([{":
            depth = depth + 1 if depth or len(call.group(0)) > 1 else 0
        elif depth:
            depth -= 1
    return depth > 0


def golden_failures(golden, source):
    """`LINE:COL: message` of each of the macros' errors in a golden file, but for
    uses that a `macro_rules!` expansion wrote, which are not items of the file
    yet and which kestrelon-expand leaves as written: errors at tokens of a
    macro call's arguments, or of a macro's body."""
    lines_of_source = source.splitlines()
    found = []
    for block in macro_errors(open(golden, encoding="utf-8").read()):
        lines = block.splitlines()
        where = re.match(r"\s*--> \$DIR/[^:]+:(\d+):(\d+)$", lines[1]) if len(lines) > 1 else None
        if not where:
            continue
        line, column = int(where.group(1)), int(where.group(2))
        written_by_macro = "comes from the expansion of the macro" in block or "in this macro invocation" in block
        if written_by_macro or in_macro_call(lines_of_source[line - 1][:column - 1]):
            continue
        found.append("{}:{}: {}".format(line, column, lines[0][len("error: "):]))
    return found


def run_pass(args, path, rlib, deps, out_dir):
    source = open(path, encoding="utf-8").read()
    options = directives(source, args.edition)
    lints = ["-D", "warnings"]
    if args.expander:
        expanded = expand_in_place(args.expander, path)
        if expanded.returncode != 0:
            return ["{} fails on it:\n{}".format(args.expander, expanded.stderr)]
        path = os.path.join(out_dir, "expanded", os.path.basename(path))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(expanded.stdout)
        lints = []
    built, binary = compile_case(args.rustc, path, options, rlib, deps, out_dir, lints)
    problems = ["rustc " + sign for sign in crash_in(built.stderr)]
    if built.returncode != 0:
        return problems + ["does not compile:\n" + built.stderr]
    ran = subprocess.run([binary] + options["run-args"].split(), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, timeout=120)
    if str(ran.returncode) != options["exit"]:
        problems.append("exit status {} instead of {}\nstdout:\n{}\nstderr:\n{}".format(
            ran.returncode, options["exit"], ran.stdout, ran.stderr))
    problems += check_lines("stdout", options["stdout-contains"], ran.stdout)
    problems += check_lines("stderr", options["stderr-contains"], ran.stderr)
    problems += check_lines("output", options["output-contains"], ran.stdout + "\n" + ran.stderr)
    golden = os.path.splitext(path)[0] + ".stdout"
    if args.bless and not options["test"]:
        with open(golden, "w", encoding="utf-8") as out:
            out.write(ran.stdout)
    elif os.path.exists(golden):
        expected = open(golden, encoding="utf-8").read()
        if ran.stdout != expected:
            problems.append("stdout differs from {}:\n{}".format(os.path.basename(golden), ran.stdout))
    return problems


def run_fail_expander(args, path):
    expanded = expand_in_place(args.expander, path)
    want = golden_failures(os.path.splitext(path)[0] + ".stderr", open(path, encoding="utf-8").read())
    if expanded.returncode != (1 if want else 0):
        return ["{} exits with {}:\n{}".format(args.expander, expanded.returncode, expanded.stderr)]
    prefix = path + ":"
    got = [line[len(prefix):] if line.startswith(prefix) else line for line in expanded.stderr.splitlines()]
    if got != want:
        return ["{} reports\n{}\ninstead of rustc's\n{}".format(args.expander, "\n".join(got), "\n".join(want))]
    return []


def run_fail(args, path, rlib, deps, out_dir):
    if args.expander:
        return run_fail_expander(args, path)
    source = open(path, encoding="utf-8").read()
    options = directives(source, args.edition)
    built, _ = compile_case(args.rustc, path, options, rlib, deps, out_dir, [])
    problems = ["rustc " + sign for sign in crash_in(built.stderr)]
    if built.returncode == 0:
        return problems + ["compiles, but must not"]
    if built.returncode != 1:
        problems.append("rustc exit status {} (a crash?)".format(built.returncode))
    stderr = normalise(built.stderr, os.path.dirname(path))
    errors = len(re.findall(r"^error(\[E\d+\])?: (?!aborting due to)", stderr, re.M))
    if options["errors"] is not None and errors != int(options["errors"]):
        problems.append("{} errors, where {} are the user's mistakes".format(errors, options["errors"]))
    golden = os.path.splitext(path)[0] + ".stderr"
    if args.bless:
        with open(golden, "w", encoding="utf-8") as out:
            out.write(stderr)
    elif not os.path.exists(golden):
        problems.append("no golden file {}; run with --bless".format(os.path.basename(golden)))
    elif args.errors_only:
        expected = error_lines(open(golden, encoding="utf-8").read())
        if error_lines(stderr) != expected:
            problems.append("error lines differ from {}:\n{}".format(
                os.path.basename(golden), "\n".join(error_lines(stderr))))
    elif stderr != open(golden, encoding="utf-8").read():
        problems.append("stderr differs from {}:\n{}".format(os.path.basename(golden), stderr))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("filter", nargs="?", default="", help="run only cases whose name contains this")
    parser.add_argument("--bless", action="store_true", help="rewrite the golden files")
    parser.add_argument("--rustc", default=os.environ.get("RUSTC", "rustc"))
    parser.add_argument("--cargo", default=os.environ.get("CARGO", "cargo"))
    parser.add_argument("--target-dir", help="cargo's target directory (default: cargo's own)")
    parser.add_argument("--edition", default="2021", help="edition of cases without a directive")
    parser.add_argument("--errors-only", action="store_true",
                        help="compare only the error lines of fail cases with their golden files")
    parser.add_argument("--expander", help="expand each case with this kestrelon-expand first")
    parser.add_argument("--baseline", action="store_true", help="the framework's macros are bench/pure_rust_baseline's")
    args = parser.parse_args()
    if args.bless and (args.errors_only or args.edition != "2021" or args.expander or args.baseline):
        parser.error("--bless writes golden files for the default run only")

    if args.baseline:
        # The copy goes when it is built; what it built stays in the target.
        with tempfile.TemporaryDirectory(prefix="kestrelon-baseline-") as scratch:
            target = args.target_dir or os.path.join(ROOT, "target", "baseline")
            framework_on_baseline(scratch)
            rlib, deps = build_framework(args.cargo, args.rustc, target, scratch)
    else:
        rlib, deps = build_framework(args.cargo, args.rustc, args.target_dir)
    cases = []
    for kind, runner in (("pass", run_pass), ("fail", run_fail)):
        directory = os.path.join(HERE, kind)
        for name in sorted(os.listdir(directory)):
            if name.endswith(".rs") and args.filter in name:
                cases.append((kind + "/" + name, runner, os.path.join(directory, name)))

    version = rustc_version(args.rustc)
    too_new = [label for label, _, path in cases
               if version < parse_version(directives(open(path, encoding="utf-8").read())["min-rustc"])]
    cases = [case for case in cases if case[0] not in too_new]
    for label in too_new:
        print("skip", label, "(needs a newer rustc)")

    failed = 0
    with tempfile.TemporaryDirectory(prefix="kestrelon-e2e-") as out_dir, \
            concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        futures = [(label, pool.submit(runner, args, path, rlib, deps, out_dir))
                   for label, runner, path in cases]
        for label, future in futures:
            try:
                problems = future.result()
            except Exception as error:  # a broken case must not hide the others
                problems = ["runner error: {!r}".format(error)]
            if problems:
                failed += 1
                print("FAIL", label)
                for problem in problems:
                    print("    " + problem.replace("\n", "\n    "))
            else:
                print("ok  ", label)
    print("{} cases, {} failed".format(len(cases), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
