#!/usr/bin/env python3
"""The command line of kestrelon-expand: its modes, its output and its exit
status (0 done, 1 a macro failed, 2 bad usage, an unreadable file or a lex
error; anything else is a bug), and its in-place expansion of the golden
files in tests/expand/: `kestrelon-expand tests/expand/NAME.rs` must print
NAME.expanded.rs and exit 0, or print NAME.stderr on standard error and exit
with the status that its first line gives (`//@ exit: N`, stripped before
comparing).

    tools/expand/expand_test.py [build/dev/kestrelon-expand] [--bless]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GOLDEN = os.path.join("tests", "expand")


def golden_files(binary, bless):
    """Problems of the in-place expansion of each golden input."""
    problems = []
    for name in sorted(os.listdir(os.path.join(ROOT, GOLDEN))):
        if not name.endswith(".rs") or name.endswith(".expanded.rs"):
            continue
        path = os.path.join(GOLDEN, name)
        stem = os.path.join(ROOT, path[:-len(".rs")])
        result = subprocess.run([binary, path], cwd=ROOT, capture_output=True)
        got_out = result.stdout.decode("utf-8", "replace")
        got_err = result.stderr.decode("utf-8", "replace")
        if bless:
            for suffix, text in ((".expanded.rs", got_out), (".stderr", got_err)):
                if os.path.exists(stem + suffix):
                    os.remove(stem + suffix)
            if result.returncode == 0:
                open(stem + ".expanded.rs", "w", encoding="utf-8").write(got_out)
            else:
                open(stem + ".stderr", "w", encoding="utf-8").write(
                    "//@ exit: %d\n%s" % (result.returncode, got_err))
            continue
        if os.path.exists(stem + ".expanded.rs"):
            want_out, want_err, status = open(stem + ".expanded.rs", encoding="utf-8").read(), "", 0
        elif os.path.exists(stem + ".stderr"):
            want_err = open(stem + ".stderr", encoding="utf-8").read()
            match = re.match(r"//@ exit: (\d+)\n", want_err)
            status = int(match.group(1)) if match else 1
            want_out, want_err = "", want_err[match.end():] if match else want_err
        else:
            problems.append("%s: no golden file; run with --bless" % path)
            continue
        if (result.returncode, got_out, got_err) != (status, want_out, want_err):
            problems.append("%s: exit status %d, standard output:\n%s\nstandard error:\n%s" % (
                path, result.returncode, got_out, got_err))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?", default=os.path.join(ROOT, "build", "dev", "kestrelon-expand"))
    parser.add_argument("--bless", action="store_true", help="rewrite the golden files of tests/expand/")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if args.bless:
        golden_files(binary, True)
        return
    work = tempfile.mkdtemp(prefix="kestrelon-expand-test-")

    def file(name, text):
        path = os.path.join(work, name)
        with open(path, "wb") as out:
            out.write(text.encode("utf-8") if isinstance(text, str) else text)
        return path

    entry = file("entry.rs", "async fn main() { run().await; }\n")
    start = file("start.rs", "async fn start() {}\n")
    unlexable = file("open.rs", "fn f() { \"open }\n")
    not_utf8 = file("latin1.rs", b"fn caf\xe9() {}\n")
    tokens = file("tokens.rs", "a::b (c) 'd \"e\"\n")
    empty_struct = file("empty.rs", "pub struct E {}\n")

    cases = [
        # (arguments, standard input, exit status, standard output, text on standard error)
        (["tokens", tokens], None, 0,
         "ident a\npunct : joint\npunct : alone\nident b\ngroup ()\n  ident c\npunct ' joint\n"
         "ident d\nliteral \"e\"\n", ""),
        (["tokens", "-"], "x + 1", 0, "ident x\npunct + alone\nliteral 1\n", ""),
        (["display", tokens], None, 0, "a :: b(c) 'd \"e\"", ""),
        (["macro", "main", "--args", "\"Hello\"", entry], None, 0,
         "fn main() { :: kestrelon :: Window :: new(\"Hello\", amain()); }\n"
         "#[allow(clippy::unused_async)] async fn amain() { run().await; }\n", ""),
        # A failure prints what stands beside it: the user's function.
        (["macro", "main", "--args", "\"Hello\"", start], None, 1,
         "#[allow(dead_code)] async fn start() {} #[allow(dead_code)] mod\n"
         "__kestrelon_main_start { pub fn main() {} } #[allow(unused_imports)] use\n"
         "__kestrelon_main_start ::*;\n",
         "[kestrelon::main] expected `main`, found `start`"),
        (["macro", "main", "--args", "\"Hello", entry], None, 2, "", "unterminated double quote string"),
        (["macro", "CapabilityTrait", "--args", "x", entry], None, 2, "", "takes no --args"),
        (["macro", "nothing", entry], None, 2, "", "no macro is named `nothing`"),
        (["tokens", unlexable], None, 2, "", "unterminated double quote string at 1:10"),
        (["tokens", not_utf8], None, 2, "", "not valid UTF-8"),
        (["tokens", os.path.join(work, "missing.rs")], None, 2, "", "cannot read"),
        ([], None, 2, "", "usage:"),
        (["tokens"], None, 2, "", "usage:"),
        (["tokens", tokens, tokens], None, 2, "", "usage:"),
        (["macro", "main", "--args"], None, 2, "", "usage:"),
        (["expand", tokens], None, 2, "", "unknown mode `expand`"),
        (["macro", "CapabilityTrait", "--tokens", empty_struct], None, 0,
         "punct # alone\ngroup []\n  ident doc\n  punct = alone\n  literal \"Calls the struct's function "
         "pointers with the node: generated by `#[derive(CapabilityTrait)]`.\"\n"
         "punct # alone\ngroup []\n  ident allow\n  group ()\n    ident clippy\n    punct : joint\n"
         "    punct : alone\n    ident too_many_arguments\n    punct , alone\n    ident clippy\n"
         "    punct : joint\n    punct : alone\n    ident type_complexity\n"
         "ident pub\nident trait\nident ETrait\ngroup {}\n"
         "punct # alone\ngroup []\n  ident allow\n  group ()\n    ident clippy\n    punct : joint\n"
         "    punct : alone\n    ident used_underscore_binding\n"
         "ident impl\nident ETrait\nident for\n"
         "ident NodeWith\npunct < alone\nident E\npunct > alone\ngroup {}\n", ""),
        # The layout of generated code: blocks, paths, generics, unary and
        # spaced operators; spacing that would join tokens (`- >`) is kept,
        # and a layout that would lex otherwise (`0 .1` as `0.1`) falls back
        # to the display text.
        (["pretty", "-"], "pub trait T { fn a(&self) -> (); fn b(&self, x: Vec < Box < dyn Fn(u32) -> u32 >>)"
         " -> & 'static str; }", 0,
         "pub trait T {\n    fn a(&self) -> ();\n"
         "    fn b(&self, x: Vec<Box<dyn Fn(u32) -> u32>>) -> &'static str;\n}\n", ""),
        (["pretty", "-"], "let l = unsafe { let m = a :: b.c(|| { x = Some(1); }); y.d().e() };"
         " #[cfg(not(x))] ::std::process::exit(1);", 0,
         "let l = unsafe {\n    let m = a::b.c(|| {\n        x = Some(1);\n    });\n    y.d().e()\n};\n"
         "#[cfg(not(x))]\n::std::process::exit(1);\n", ""),
        (["pretty", "-"], "if !x { m!(a, b) } else { a - > b - -1 }", 0,
         "if !x {\n    m!(a, b)\n} else {\n    a - > b - -1\n}\n", ""),
        (["pretty", "-"], "t.0 .1", 0, "t.0 .1\n", ""),
        # In place: standard input, a file without uses, a failure's position.
        (["-"], "fn f() {}\n", 0, "fn f() {}\n", ""),
        (["-"], "\n  #[kestrelon::test]\n  fn f() {}\n", 1, "",
         "<stdin>:3:3: [kestrelon::test] expected `async`, found `fn`\n"),
        # What rustc does that the macros do not see: a second test attribute
        # is the first one's mistake, at the second; an option before main is
        # looked up as an attribute first (and main reads it all the same); a
        # key-value attribute gives main the tokens after `=`; an import gives
        # the macro a name of its own.
        (["-"], "/// A test.\n#[kestrelon::test]\n#[kestrelon::test]\nasync fn f() {}\n", 1, "",
         "<stdin>:3:3: [kestrelon::test] a function takes one attribute of this crate, found "
         "`#[kestrelon::test]` too\n"),
        (["-"], "#[kestrelon(crate_rename = 1)]\n#[kestrelon::main(\"x\")]\nasync fn main() {}\n", 1, "",
         "<stdin>:1:28: [kestrelon::main] the `crate_rename` value `1` is not a path, such as "
         "\"engine\" or \"crate::engine\"\n<stdin>:1:3: cannot find attribute `kestrelon` in this scope\n"),
        (["-"], "#[kestrelon::main = \"x\"]\nasync fn main(x: u8) {}\n", 1, "",
         "<stdin>:1:1: key-value macro attributes are not supported\n"
         "<stdin>:2:15: [kestrelon::main] `main` cannot take parameters\n"),
        # Inside `cfg_attr(...)`, which the expander does not evaluate, a use
        # stays as written, and it says so.
        (["-"], "#[cfg_attr(all(), kestrelon::main(\"x\"))]\nasync fn main() {}\n", 0,
         "#[cfg_attr(all(), kestrelon::main(\"x\"))]\nasync fn main() {}\n",
         "<stdin>:1:19: note: kestrelon-expand evaluates no `cfg`, and leaves `cfg_attr(...)` as "
         "written: `kestrelon::main` in it is not expanded\n"),
        (["-"], "use kestrelon::main;\n#[main(\"x\")]\nasync fn main() {}\n", 0,
         "use kestrelon::main;\nfn main() {\n    ::kestrelon::Window::new(\"x\", amain());\n}\n"
         "#[allow(clippy::unused_async)]\nasync fn amain() {}\n", ""),
        ([os.path.join(work, "missing.rs")], None, 2, "", "cannot read"),
    ]
    failed = 0
    for arguments, stdin, status, stdout, stderr in cases:
        result = subprocess.run([binary] + arguments, input=(stdin or "").encode(), capture_output=True)
        got_out = result.stdout.decode("utf-8", "replace")
        got_err = result.stderr.decode("utf-8", "replace")
        problems = []
        if result.returncode != status:
            problems.append("exit status %d, expected %d" % (result.returncode, status))
        if got_out != stdout:
            problems.append("standard output %r, expected %r" % (got_out, stdout))
        if stderr not in got_err or (not stderr and got_err):
            problems.append("standard error %r, expected it to hold %r" % (got_err, stderr))
        if problems:
            failed += 1
            print("kestrelon-expand %s: %s" % (" ".join(arguments), "; ".join(problems)))
    golden_problems = golden_files(binary, False)
    for problem in golden_problems:
        print(problem)
    print("%d command lines passed, %d failed; %d golden files failed" % (
        len(cases) - failed, failed, len(golden_problems)))
    sys.exit(1 if failed or golden_problems else 0)


if __name__ == "__main__":
    main()
