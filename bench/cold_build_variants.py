#!/usr/bin/env python3
"""Build-time experiments for B1, side by side in one run.

Copies the package into scratch trees (never touching this one), gives each
tree a variant of the build script (hosts/rustc/build.rs or its plan), and
runs cold_build.py on all of them together with this tree and the baseline:

    python3 bench/cold_build_variants.py [--runs N] [--cpus K] [--only NAME,...] [--keep]

The variants:
  O0            every source at -O0 where the build script gives -Og: what
                optimising the C++ costs the build
  O1            -O1 where the build script gives -Og: what -Og saves
  no-C++-bound  a build script that copies a prebuilt archive
                (bench/experiments/build_prebuilt.rs): what the build script
                costs with no C++ to compile, a lower bound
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
    """Each variant's changed files: {path in the package: text}."""
    plan = read_tree_file("build_plan.rs")
    level = 'command.push(String::from(if self.msvc { "/O1" } else { "-Og" }));'
    made = {
        "O0": {"build_plan.rs": substituted(plan, level, level.replace("-Og", "-O0"))},
        "O1": {"build_plan.rs": substituted(plan, level, level.replace("-Og", "-O1"))},
        "no-C++-bound": None,
    }
    names = names or list(made)
    if "no-C++-bound" in names:
        made["no-C++-bound"] = {"build.rs": substituted(read("build_prebuilt.rs"), "@ARCHIVE@",
                                                        prebuilt_archive(scratch))}
    return {name: made[name] for name in names}


def read_tree_file(name):
    with open(os.path.join(benchlib.ROOT, "hosts", "rustc", name), encoding="utf-8") as source:
        return source.read()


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
        for name, files in chosen.items():
            tree = os.path.join(scratch, name)
            os.mkdir(tree)
            benchlib.copy_tree(benchlib.ROOT, tree)
            for file_name, text in files.items():
                with open(os.path.join(tree, "hosts", "rustc", file_name), "w", encoding="utf-8") as out:
                    out.write(text)
            trees += ["--tree", "{}={}".format(name, tree)]
        command = [sys.executable, os.path.join(benchlib.BENCH, "cold_build.py"), "--runs", str(args.runs),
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
