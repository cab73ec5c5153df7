#!/usr/bin/env python3
"""Build-time experiments for B1, side by side in one run.

Copies the package into scratch trees (never touching this one), gives each
tree another build script from bench/experiments/, and runs
b1_cold_build.py on all of them together with this tree and the floor:

    python3 bench/b1_experiments.py [--runs N] [--cpus K] [--only NAME,...] [--keep]

The variants:
  lean       the current steps, with a build script written to compile faster
  unity      lean, all sources as one translation unit
  grouped    the recommended build script: lean, at most NUM_JOBS translation
             units (one per source when there are jobs to spare, else the
             sources dealt into NUM_JOBS groups of about equal size, each
             compiled as one unity file), and -O1 for optimised profiles
  grouped-O2    grouped with -O2 for optimised profiles, as today
  grouped-pipe  grouped with -pipe
  no-C++-bound  a build script that copies a prebuilt archive: what the
             build script costs with no C++ to compile, a lower bound
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keeps bench/ free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

EXPERIMENTS = os.path.join(benchlib.BENCH, "experiments")


def read(name):
    with open(os.path.join(EXPERIMENTS, name), encoding="utf-8") as source:
        return source.read()


def substituted(text, old, new):
    if old not in text:
        sys.exit("the experiment's build script lacks {!r}".format(old))
    return text.replace(old, new)


def prebuilt_archive(scratch):
    """The library's archive, built once from a copy of this tree."""
    tree = os.path.join(scratch, "prebuild")
    os.mkdir(tree)
    benchlib.copy_tree(benchlib.ROOT, tree)
    target = os.path.join(scratch, "prebuild-target")
    subprocess.run(["cargo", "build", "--offline", "--quiet", "-p", "kestrelon_macro", "--target-dir", target,
                    "--manifest-path", os.path.join(tree, "Cargo.toml")], check=True, env=benchlib.clean_env())
    for directory, _, files in os.walk(target):
        if "libkestrelon_core.a" in files:
            kept = os.path.join(scratch, "libkestrelon_core.a")
            shutil.copy(os.path.join(directory, "libkestrelon_core.a"), kept)
            return kept
    sys.exit("the prebuild made no libkestrelon_core.a")


def variants(scratch, names):
    grouped = read("build_grouped.rs")
    made = {
        "lean": read("build_lean.rs"),
        "unity": substituted(grouped, "let count = jobs.min(sources.len()).max(1);",
                             "let count = jobs.min(1);"),
        "grouped": grouped,
        "grouped-O2": substituted(grouped, 'const OPTIMISED: &str = "-O1";', 'const OPTIMISED: &str = "-O2";'),
        "grouped-pipe": substituted(grouped, '"-fvisibility=hidden", optimise', '"-fvisibility=hidden", "-pipe", optimise'),
        "no-C++-bound": None,
    }
    names = names or list(made)
    if "no-C++-bound" in names:
        made["no-C++-bound"] = substituted(read("build_prebuilt.rs"), "@ARCHIVE@", prebuilt_archive(scratch))
    return {name: made[name] for name in names}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--breakdown-runs", type=int, default=3)
    parser.add_argument("--cpus", type=int, default=0)
    parser.add_argument("--profiles", default="dev,release,dep")
    parser.add_argument("--only", default="", help="comma-separated variant names")
    parser.add_argument("--keep", action="store_true", help="keep the scratch trees")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="kestrelon-b1x-")
    try:
        chosen = variants(scratch, args.only.split(",") if args.only else [])
        trees = []
        for name, build_script in chosen.items():
            tree = os.path.join(scratch, name)
            os.mkdir(tree)
            benchlib.copy_tree(benchlib.ROOT, tree)
            with open(os.path.join(tree, "host", "rustc", "build.rs"), "w", encoding="utf-8") as out:
                out.write(build_script)
            trees += ["--tree", "{}={}".format(name, tree)]
        command = [sys.executable, os.path.join(benchlib.BENCH, "b1_cold_build.py"), "--runs", str(args.runs),
                   "--breakdown-runs", str(args.breakdown_runs), "--profiles", args.profiles] + trees
        if args.cpus:
            command += ["--cpus", str(args.cpus)]
        subprocess.run(command, check=True)
    finally:
        if args.keep:
            print("scratch trees kept in " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
