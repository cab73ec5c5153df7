#!/usr/bin/env python3
"""The generated code on every edition, and under clippy.

For each rustc toolchain (toolchains.py), the targets of the user crate in
user/ are compiled with rustc on every edition the toolchain has, with
`-D warnings`, and run:

  src/bin/scene.rs                the derive alone, on every edition: 2015
                                  has no `async fn`, so neither attribute
                                  applies there; its fields draw clippy's
                                  lints on what the methods repeat of them
  src/main.rs, src/bin/title.rs,  as programs and as test harnesses, 2018 on
  src/bin/game.rs
  tests/window.rs                 as a test harness, 2018 on

and the end-to-end cases (tests/e2e/run.py --errors-only) pass on every
edition from 2018 on, as cases without an edition of their own.

Where the toolchain has clippy, clippy-driver checks each of those builds too,
and `cargo clippy --all-targets` runs on the crate, with clippy's default
lints, pedantic and nursery: no diagnostic may come from the macros'
expansions (one with a span that the compiler traces back to
`#[kestrelon::main]`, `#[kestrelon::test]` or `#[derive(CapabilityTrait)]`),
and no `clippy::unused_async`: every async function of the crate is under an
attribute, which requires it to be async whether it awaits or not. Lints on
the user's own code are not the macros' and are only counted.

    tests/hosts/editions.py [--only stable,nightly,debian]
"""

import argparse
import concurrent.futures
import importlib.util
import json
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the work tree free of __pycache__
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
USER = os.path.join(HERE, "user")
sys.path.insert(0, HERE)
import toolchains  # noqa: E402
from toolchains import run  # noqa: E402

_spec = importlib.util.spec_from_file_location("e2e_run", os.path.join(ROOT, "tests", "e2e", "run.py"))
e2e = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(e2e)

# (file of the user crate, crate name, test harness, oldest edition)
TARGETS = [
    ("src/bin/scene.rs", "scene", False, "2015"),
    ("src/main.rs", "kestrelon_user", False, "2018"),
    ("src/main.rs", "kestrelon_user", True, "2018"),
    ("src/bin/title.rs", "title", False, "2018"),
    ("src/bin/title.rs", "title", True, "2018"),
    ("src/bin/game.rs", "game", False, "2018"),
    ("src/bin/game.rs", "game", True, "2018"),
    ("tests/window.rs", "window", True, "2018"),
]
CLIPPY_LINTS = ["-W", "clippy::all", "-W", "clippy::pedantic", "-W", "clippy::nursery"]
OUR_MACROS = ("kestrelon::main", "kestrelon::test", "CapabilityTrait")
# The attributes' requirement, not the user's choice: following this lint's
# advice would break the build.
REQUIRED_ASYNC = "clippy::unused_async"


def from_our_macros(diagnostic):
    """Whether a span of the diagnostic, or of its notes, lies in one of our expansions."""
    for span in diagnostic.get("spans", []):
        expansion = span.get("expansion")
        while expansion:
            if any(name in expansion.get("macro_decl_name", "") for name in OUR_MACROS):
                return True
            expansion = expansion.get("span", {}).get("expansion")
    return any(from_our_macros(child) for child in diagnostic.get("children", []))


def lints_of(lines, cargo):
    """(diagnostics from our expansions, count of the others) of JSON diagnostic lines."""
    ours, others = [], 0
    for line in lines.splitlines():
        if not line.startswith("{"):
            continue
        message = json.loads(line)
        if cargo:
            if message.get("reason") != "compiler-message":
                continue
            message = message["message"]
        if message.get("$message_type", "diagnostic") != "diagnostic" or message["level"] not in ("warning", "error"):
            continue
        if not message.get("spans"):
            continue  # the summary lines ("1 warning emitted")
        if from_our_macros(message) or (message.get("code") or {}).get("code") == REQUIRED_ASYNC:
            ours.append(message.get("rendered") or message["message"])
        else:
            others += 1
    return ours, others


def check_toolchain(toolchain, work):
    """(rows of the edition table, problems) of one toolchain."""
    rlib, deps = e2e.build_framework(toolchain.cargo, toolchain.rustc, toolchain.target)
    clippy = toolchain.tool("clippy-driver")
    editions = toolchain.editions()
    jobs = [(edition, target) for edition in editions for target in TARGETS if edition >= target[3]]

    def build(job):
        edition, (path, crate, harness, _) = job
        out = tempfile.mkdtemp(dir=work)
        common = ["--edition", edition, "--crate-name", crate, "-C", "debuginfo=0", "--extern",
                  "kestrelon=" + rlib, "-L", "dependency=" + deps] + (["--test"] if harness else [])
        source = os.path.join(USER, path)
        label = "{} {}{} on {}".format(toolchain.name, path, " --test" if harness else "", edition)
        problems, user_lints = [], 0
        built = run([toolchain.rustc] + common + ["-D", "warnings", "-o", os.path.join(out, crate), source])
        if built.returncode != 0:
            problems.append("{}: does not build warning-free:\n{}".format(label, built.stderr))
        else:
            ran = run([os.path.join(out, crate)], cwd=out, timeout=120)
            if ran.returncode != 0:
                problems.append("{}: exits with {}:\n{}{}".format(label, ran.returncode, ran.stdout, ran.stderr))
        if clippy:
            checked = run([clippy] + common + CLIPPY_LINTS + ["--error-format=json", "--emit=metadata",
                                                            "--out-dir", out, source])
            ours, user_lints = lints_of(checked.stderr, cargo=False)
            problems += ["{}: clippy on generated code:\n{}".format(label, text) for text in ours]
        return edition, problems, user_lints

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(build, jobs))

    rows, problems = [], []
    for edition in editions:
        mine = [result for result in results if result[0] == edition]
        failed = sum(1 for _, found, _ in mine if found)
        problems += [problem for _, found, _ in mine for problem in found]
        cases = "-"
        if edition >= "2018":
            passed, total, report = toolchains.e2e_cases(toolchain, edition)
            cases = "{}/{}".format(passed, total)
            if passed != total or total == 0:
                problems.append("{} end-to-end cases on {}:\n{}".format(toolchain.name, edition, report))
        rows.append([toolchain.name, edition, "{}/{}".format(len(mine) - failed, len(mine)), cases,
                     str(sum(lints for _, _, lints in mine)) if clippy else "no clippy"])

    if clippy:
        env = dict(os.environ, RUSTC=toolchain.rustc, CARGO_TARGET_DIR=os.path.join(toolchain.target, "user"),
                   RUSTUP_TOOLCHAIN=toolchain.name)
        checked = run([toolchain.cargo, "clippy", "--quiet", "--all-targets", "--message-format=json", "--"]
                      + CLIPPY_LINTS, cwd=USER, env=env)
        ours, user_lints = lints_of(checked.stdout, cargo=True)
        if checked.returncode != 0:
            problems.append("{}: cargo clippy fails:\n{}".format(toolchain.name, checked.stderr[-3000:]))
        problems += ["{}: cargo clippy on generated code:\n{}".format(toolchain.name, text) for text in ours]
        rows.append([toolchain.name, "cargo clippy", "-", "-", str(user_lints)])
    return rows, problems



def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", default="", help="comma-separated rustc toolchains to use (stable,nightly,debian)")
    args = parser.parse_args()
    found, skipped = toolchains.find(set(filter(None, args.only.split(","))))
    rows, problems = [], []
    with tempfile.TemporaryDirectory(prefix="kestrelon-editions-") as work:
        for toolchain in found:
            print("== rustc {} ({})".format(toolchain.name, toolchain.version), flush=True)
            found_rows, found_problems = check_toolchain(toolchain, work)
            rows += found_rows
            problems += found_problems
    for problem in problems:
        print("FAIL " + problem.replace("\n", "\n    "))
    for line in skipped:
        print("skipped: " + line)
    header = ["toolchain", "edition", "user crate builds warning-free and runs", "e2e cases passed",
              "lints on the user's own code"]
    widths = [max(len(row[i]) for row in rows + [header]) for i in range(len(header))]
    for row in [header] + rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
    print("{} problems".format(len(problems)))
    return 1 if problems or not found else 0


if __name__ == "__main__":
    sys.exit(main())
