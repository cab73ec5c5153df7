#!/usr/bin/env python3
"""The documentation builds warning-free, and every Rust example in it is true.

`cargo doc -p kestrelon_macro` must build with RUSTDOCFLAGS=-Dwarnings. The
Rust code blocks of the crate documentation (the `//!` lines of
hosts/rustc/lib.rs, where they are marked `ignore`, since rustdoc cannot reach
the framework from this crate) and of README.md are checked against the
stand-in framework:

  a block whose first line is `// expands to:`
      must be what `kestrelon-expand` prints for the block before it, and
      must build and run;
  a block with `// error: MESSAGE` lines
      must not build, and rustc must report each `error: MESSAGE`;
  a block with `#[kestrelon::test]` and no `main`
      must build warning-free as a test harness whose tests pass;
  a block with a `main`
      must build warning-free and run with exit status 0;
  any other block
      must build warning-free as a library.

    tests/docs/check.py [--expand build/dev/kestrelon-expand]
"""

import argparse
import importlib.util
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the work tree free of __pycache__
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EXPANDS = "// expands to:"

_spec = importlib.util.spec_from_file_location("e2e_run", os.path.join(ROOT, "tests", "e2e", "run.py"))
e2e = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(e2e)


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def rust_blocks(text, source):
    """(label, code) of each ```rust block of a markdown text."""
    blocks, code, start = [], None, 0
    for number, line in enumerate(text.splitlines(), 1):
        fence = line.strip()
        if code is None and re.match(r"```rust\b", fence):
            code, start = [], number
        elif code is not None and fence == "```":
            blocks.append(("{}:{}".format(source, start), "\n".join(code) + "\n"))
            code = None
        elif code is not None:
            code.append(line)
    return blocks


def crate_docs():
    path = os.path.join(ROOT, "hosts", "rustc", "lib.rs")
    lines = [line[3:].removeprefix(" ") for line in open(path, encoding="utf-8").read().splitlines()
             if line.startswith("//!")]
    return "\n".join(lines)


def check_block(label, code, before, rlib, deps, work, expand):
    """Problems of one example."""
    path = os.path.join(tempfile.mkdtemp(dir=work), "example.rs")
    binary = path[:-3]
    lints = ["-D", "warnings"]
    if code.startswith(EXPANDS + "\n"):
        code = code[len(EXPANDS) + 1:]
        if before is None:
            return ["{}: expands nothing: no example before it".format(label)]
        with open(path, "w", encoding="utf-8") as file:
            file.write(before)
        expanded = run([expand, path])
        if expanded.returncode != 0 or expanded.stdout != code:
            return ["{}: the example before it expands to\n{}{}".format(label, expanded.stdout, expanded.stderr)]
        lints = []  # the expanded code is the user's now, lints see it as such
    with open(path, "w", encoding="utf-8") as file:
        file.write(code)
    errors = re.findall(r"^\s*// error: (.*)$", code, re.M)
    is_test = "#[kestrelon::test]" in code and not re.search(r"\bfn main\b|kestrelon::main", code)
    is_program = bool(re.search(r"\bfn main\b|kestrelon::main", code))
    command = ["rustc", "--edition", "2021", "--crate-name", "example", "-C", "debuginfo=0",
               "--extern", "kestrelon=" + rlib, "-L", "dependency=" + deps, "-o", binary, path]
    if errors:
        built = run(command)
        missing = [message for message in errors if "error: " + message not in built.stderr.splitlines()]
        if built.returncode == 0 or missing:
            return ["{}: expected the errors {}, rustc says:\n{}".format(label, missing, built.stderr)]
        return []
    if is_test:
        command.insert(1, "--test")
    elif not is_program:
        command[1:1] = ["--crate-type", "lib"]
    built = run(command + lints)
    if built.returncode != 0:
        return ["{}: does not build:\n{}".format(label, built.stderr)]
    if is_test or is_program:
        ran = run([binary], timeout=120)
        if ran.returncode != 0:
            return ["{}: exits with {}:\n{}{}".format(label, ran.returncode, ran.stdout, ran.stderr)]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--expand", default=os.path.join(ROOT, "build", "dev", "kestrelon-expand"))
    args = parser.parse_args()

    problems = []
    doc = run(["cargo", "doc", "--quiet", "--no-deps", "-p", "kestrelon_macro"], cwd=ROOT,
              env=dict(os.environ, RUSTDOCFLAGS="-Dwarnings"))
    if doc.returncode != 0:
        problems.append("cargo doc -p kestrelon_macro with RUSTDOCFLAGS=-Dwarnings fails:\n" + doc.stderr)

    rlib, deps = e2e.build_framework("cargo", "rustc")
    blocks = rust_blocks(crate_docs(), "hosts/rustc/lib.rs") + \
        rust_blocks(open(os.path.join(ROOT, "README.md"), encoding="utf-8").read(), "README.md")
    with tempfile.TemporaryDirectory(prefix="kestrelon-docs-") as work:
        before = None
        for label, code in blocks:
            problems += check_block(label, code, before, rlib, deps, work, args.expand)
            if not code.startswith(EXPANDS):
                before = code
    for problem in problems:
        print("FAIL " + problem.replace("\n", "\n    "))
    print("documentation built; {} examples, {} problems".format(len(blocks), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
