#!/usr/bin/env python3
"""B1: cold build of the kestrelon_macro package against the pure-Rust baseline.

Each run builds every variant with `cargo build` from an empty target directory,
in the dev and release profiles and as a user's dependency ("dep"), interleaved (the order rotates from run to
run), and prints the medians and our time / baseline time, where each ratio is the
median of the ratios of the same run. A second, instrumented set of builds then
shows where the time goes: the build script's compile and link, its run (the C++
compile, the archive), the shim crate's compile beside them, the proc-macro
crate's compile and link, and cargo's own time.

    python3 bench/cold_build.py [--runs N] [--cpus K] [--tree NAME=PATH ...]

--cpus K runs everything on K CPUs (CI may have 2). --tree adds another copy of
the package (a scratch tree with a build change, say) to compare side by side.
"""

import argparse
import json
import os
import re
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # keeps bench/ free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

# A wrapper that logs when a tool starts and ends, then exits as the tool did.
WRAPPER = """#!/bin/sh
start=$(date +%s%N)
{tool} "$@"
status=$?
end=$(date +%s%N)
echo "$start $end $*" >> "{log}"
exit $status
"""


class Variant:
    def __init__(self, name, manifest, package):
        self.name = name
        self.manifest = manifest
        self.package = package


def cargo_build(variant, profile, target_dir, env, extra=()):
    manifest = variant.manifest
    if profile == "dep":
        # The package as a user's dependency: a host dependency, so built with
        # the build-override profile (no debug info, opt-level 0), and without
        # incremental compilation, as cargo builds a registry dependency.
        manifest = dependent_manifest(variant, os.path.dirname(target_dir))
        env = dict(env, CARGO_INCREMENTAL="0")
    command = ["cargo", "build", "--offline", "--quiet", "--manifest-path", manifest,
               "-p", variant.package, "--target-dir", target_dir] + list(extra)
    if profile == "release":
        command.append("--release")
    return benchlib.run_measured(command, env=env).wall


def dependent_manifest(variant, scratch):
    """A user crate that depends on the variant's package, made once."""
    user = os.path.join(scratch, "user-" + variant.name)
    manifest = os.path.join(user, "Cargo.toml")
    if not os.path.exists(manifest):
        os.makedirs(os.path.join(user, "src"))
        with open(os.path.join(user, "src", "lib.rs"), "w", encoding="utf-8") as lib:
            lib.write("")
        with open(manifest, "w", encoding="utf-8") as out:
            out.write('[package]\nname = "user"\nversion = "0.1.0"\nedition = "2021"\n\n'
                      '[dependencies]\n{} = {{ path = "{}" }}\n\n[workspace]\n'.format(
                          variant.package, os.path.dirname(variant.manifest)))
    return manifest


def fresh_dir(scratch, label):
    path = tempfile.mkdtemp(prefix=label + "-", dir=scratch)
    return path


def unit_data(target_dir):
    """The units of cargo's --timings report: (package, target, mode, start, duration)."""
    path = os.path.join(target_dir, "cargo-timings", "cargo-timing.html")
    with open(path, encoding="utf-8") as report:
        html = report.read()
    match = re.search(r"const UNIT_DATA = (\[.*?\]);", html, re.S)
    if not match:
        sys.exit("no UNIT_DATA in cargo's timing report " + path)
    return [(unit["name"], unit["target"].strip(), unit["mode"], unit["start"], unit["duration"])
            for unit in json.loads(match.group(1))]


def covered(intervals):
    """How long at least one of the (start, end) intervals lasts."""
    length, reached = 0.0, float("-inf")
    for start, end in sorted(intervals):
        if end > reached:
            length += end - max(start, reached)
            reached = end
    return length


def read_log(path):
    """Logged tool runs: (start s, end s, arguments)."""
    runs = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as log:
            for line in log:
                start, end, rest = line.split(" ", 2)
                runs.append((int(start) / 1e9, int(end) / 1e9, rest.split()))
    return runs


def span(runs):
    return max(end for _, end, _ in runs) - min(start for start, _, _ in runs) if runs else 0.0


def output_of(arguments):
    return arguments[arguments.index("-o") + 1] if "-o" in arguments else ""


def breakdown(variant, profile, scratch, triple):
    """One instrumented cold build; gives {stage: seconds}."""
    target_dir = fresh_dir(scratch, "timed")
    tools = fresh_dir(scratch, "tools")
    logs = {name: os.path.join(tools, name + ".log") for name in ("cxx", "ar", "link")}
    cxx_words = os.environ.get("CXX", "c++").split()
    real = {"cxx": cxx_words[0], "ar": os.environ.get("AR", "ar"), "link": "cc"}
    wrappers = {}
    for name, log in logs.items():
        # rustc tells the linker's flavour from its file name, hence `cc`.
        os.mkdir(os.path.join(tools, name))
        wrappers[name] = os.path.join(tools, name, os.path.basename(real[name]))
        with open(wrappers[name], "w", encoding="utf-8") as script:
            script.write(WRAPPER.format(tool=real[name], log=log))
        os.chmod(wrappers[name], 0o755)
    # The build script splits CXX on white space, takes AR as one program, and
    # cargo runs the linker that rustc would have run: `cc`.
    env = benchlib.clean_env({
        "CXX": " ".join([wrappers["cxx"]] + cxx_words[1:]),
        "AR": wrappers["ar"],
        "CARGO_TARGET_{}_LINKER".format(triple.upper().replace("-", "_")): wrappers["link"],
    })
    total = cargo_build(variant, profile, target_dir, env, ["--timings"])
    units = unit_data(target_dir)
    links = read_log(logs["link"])
    script_link = sum(end - start for start, end, args in links if "build_script_build" in output_of(args))
    lib_link = sum(end - start for start, end, args in links if "build_script_build" not in output_of(args))
    cxx = read_log(logs["cxx"])
    stages = {"total": total}
    for package, target, mode, _, duration in units:
        if mode == "run-custom-build":
            stages["build script run"] = duration
            stages["  C++ compile (wall)"] = span(cxx)
            stages["  C++ compile (sum of TUs)"] = sum(end - start for start, end, _ in cxx)
            stages["  archive"] = span(read_log(logs["ar"]))
        elif target == "build-script":
            stages["build script compile"] = duration - script_link
            stages["build script link"] = script_link
        elif package.endswith("_shim"):
            stages["shim compile"] = duration
        elif package == variant.package:
            stages["crate compile"] = duration - lib_link
            stages["crate link"] = lib_link
    # What no unit covers: cargo's start, its resolution, the waits between units.
    stages["cargo's own time"] = total - covered([(start, start + duration) for _, _, _, start, duration in units])
    stages["C++ translation units"] = len(cxx)
    shutil.rmtree(target_dir, ignore_errors=True)
    shutil.rmtree(tools, ignore_errors=True)
    return stages


# (stage, column title), in the order of the breakdown table.
STAGES = [("build script compile", "bs compile"), ("build script link", "bs link"),
          ("build script run", "bs run"), ("  C++ compile (wall)", "C++ wall"),
          ("  C++ compile (sum of TUs)", "C++ sum"), ("  archive", "ar"), ("shim compile", "shim"),
          ("crate compile", "lib compile"), ("crate link", "lib link"), ("cargo's own time", "cargo"),
          ("total", "total"), ("C++ translation units", "TUs")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="timed runs of each build (default 5)")
    parser.add_argument("--breakdown-runs", type=int, default=3,
                        help="instrumented runs for the breakdown (default 3; 0 skips it)")
    parser.add_argument("--profiles", default="dev,release,dep",
                        help="comma-separated, from dev, release and dep: the package as a user's "
                             "dependency, in the user's dev profile (default: all three)")
    parser.add_argument("--cpus", type=int, default=0, help="run on this many CPUs only")
    parser.add_argument("--tree", action="append", default=[], metavar="NAME=PATH",
                        help="another copy of the package to build side by side")
    parser.add_argument("--no-ours", action="store_true", help="leave out this tree's package")
    parser.add_argument("--json", metavar="FILE", help="also write the raw figures here")
    args = parser.parse_args()

    benchlib.limit_cpus(args.cpus)
    benchlib.require("cargo")
    profiles = args.profiles.split(",")
    scratch = tempfile.mkdtemp(prefix="kestrelon-b1-")
    package, baseline_copy = benchlib.snapshot(scratch)
    variants = [] if args.no_ours else [Variant("ours", os.path.join(package, "Cargo.toml"), "kestrelon_macro")]
    for named_tree in args.tree:
        name, _, path = named_tree.partition("=")
        variants.append(Variant(name, os.path.join(os.path.abspath(path), "Cargo.toml"), "kestrelon_macro"))
    baseline = Variant("baseline", os.path.join(baseline_copy, "Cargo.toml"), "kestrelon_pure_rust_baseline")
    variants.append(baseline)

    print("B1 cold build: cargo build from an empty target directory")
    print("machine: " + benchlib.machine())
    env = benchlib.clean_env()
    try:
        # One untimed build of each warms the file cache and the toolchain.
        for variant in variants:
            cargo_build(variant, "dev", fresh_dir(scratch, "warm"), env)
        times = {(v.name, p): [] for v in variants for p in profiles}
        builds = [(v, p) for p in profiles for v in variants]
        for run in range(args.runs):
            shift = run % len(builds)
            for variant, profile in builds[shift:] + builds[:shift]:
                target_dir = fresh_dir(scratch, "cold")
                times[(variant.name, profile)].append(cargo_build(variant, profile, target_dir, env))
                shutil.rmtree(target_dir, ignore_errors=True)

        header = ["profile"] + ["{} (s)".format(v.name) for v in variants] + \
                 ["{} / baseline".format(v.name) for v in variants if v is not baseline]
        rows = []
        for profile in profiles:
            row = [profile] + ["{:.3f}".format(benchlib.median(times[(v.name, profile)])) for v in variants]
            for variant in variants:
                if variant is baseline:
                    continue
                ratios = [ours / base
                          for ours, base in zip(times[(variant.name, profile)], times[("baseline", profile)])]
                row.append("{:.2f}".format(benchlib.median(ratios)))
            rows.append(row)
        print("\nmedians of {} runs; each ratio is the median of the per-run ratios".format(args.runs))
        print(benchlib.table(header, rows))

        stages_by = {}
        if args.breakdown_runs:
            triple = benchlib.host_triple()
            for profile in profiles:
                for variant in variants:
                    samples = [breakdown(variant, profile, scratch, triple) for _ in range(args.breakdown_runs)]
                    stages_by[(variant.name, profile)] = {
                        stage: benchlib.median([s.get(stage, 0.0) for s in samples])
                        for stage in set().union(*samples)}
            print("\nwhere the time goes (s, medians of {} instrumented runs: --timings, logged tools)".format(
                args.breakdown_runs))
            header = ["build"] + [title for _, title in STAGES]
            rows = []
            for profile in profiles:
                for variant in variants:
                    stages = stages_by[(variant.name, profile)]
                    row = ["{} {}".format(variant.name, profile)]
                    for stage, _ in STAGES:
                        value = stages.get(stage)
                        if value is None:
                            row.append("-")
                        elif stage == "C++ translation units":
                            row.append(str(int(value)))
                        else:
                            row.append("{:.3f}".format(value))
                    rows.append(row)
            print(benchlib.table(header, rows))
            print("bs: the build script; shim: the shim crate, compiled beside the build script; lib: the "
                  "proc-macro crate; C++ wall: first compiler start to last end; C++ sum: the compilers' own "
                  "times added up; cargo: the time no unit covers")
        if args.json:
            with open(args.json, "w", encoding="utf-8") as out:
                json.dump({"machine": benchlib.machine(),
                           "times": {"{} {}".format(*key): value for key, value in times.items()},
                           "stages": {"{} {}".format(*key): value for key, value in stages_by.items()}},
                          out, indent=1)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
