#!/usr/bin/env python3
"""B3: expansions in process, on the standalone host.

Builds bench/expansion_in_process.cpp optimised (CMake preset `bench`, in build/bench),
runs it and prints two tables: the time of each macro on typical inputs, and
the scaling series (inputs of 1 KB, 10 KB, 100 KB and 1 MB), with the time
ratio per 10x of input, whose goal is at most 11.

    python3 bench/expansion_in_process.py [--repetitions N] [--cpus K] [--smoke]

"expand" is the expansion alone (kst_expand on inputs parsed beforehand),
"pipeline" what kestrelon-expand does with an input: a new host, the inputs
parsed, the expansion and its output printed. Times are medians of the
repetitions; "instructions" (user space: counted in process where the kernel
lets a process count its own, else by valgrind's callgrind on one expansion
each) and "allocated" are what one expansion takes.
--smoke runs each benchmark once, up to 10 KB, and prints the same tables.
"""

import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keeps bench/ free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

BINARY = os.path.join(benchlib.ROOT, "build", "bench", "expansion_in_process")


def build():
    for command in (["cmake", "--preset", "bench"], ["cmake", "--build", "--preset", "bench"]):
        subprocess.run(command, cwd=benchlib.ROOT, check=True, stdout=subprocess.DEVNULL)


def run(repetitions, smoke):
    command = [BINARY, "--benchmark_format=json"]
    if smoke:
        command.append("--smoke")
    elif repetitions > 1:
        command += ["--benchmark_repetitions={}".format(repetitions), "--benchmark_report_aggregates_only=true"]
    out = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout
    figures = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("error_occurred"):
            sys.exit("{} failed: {}".format(entry["name"], entry.get("error_message")))
        if entry.get("aggregate_name", "median") != "median":
            continue
        # "expand/derive/fields:1KB/iterations:20/manual_time_median" -> ("expand", "derive/fields:1KB")
        kind, case = entry["run_name"].split("/", 1)
        case = re.sub(r"/(iterations:\d+|manual_time)", "", case)
        figures[(kind, case)] = {"us": entry["real_time"], "allocated": entry.get("allocated"),
                                 "instructions": entry.get("instructions")}
    return figures


def callgrind_instructions(case):
    """The instructions of one expansion of `case`, counted by valgrind's
    callgrind: everything that Host::expand runs, inclusive."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, BINARY, "--once",
                        "--benchmark_filter=^expand/{}/".format(case)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        report = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out], check=True,
                                stdout=subprocess.PIPE, text=True).stdout
    counts = [int(match.replace(",", "")) for match in
              re.findall(r"^\s*([\d,]+) .*kst::standalone::Host::expand\(", report, re.M)]
    if not counts:
        sys.exit("callgrind found no Host::expand in " + case)
    return max(counts)


def count_with_callgrind(figures):
    """Fills the expansions' instructions where the kernel counted none."""
    cases = [case for kind, case in figures if kind == "expand"]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        for case, count in zip(cases, pool.map(callgrind_instructions, cases)):
            figures[("expand", case)]["instructions"] = count


def thousands(count):
    return "-" if count is None else "{:.0f}".format(count / 1e3)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repetitions", type=int, default=5, help="runs of each benchmark (default 5)")
    parser.add_argument("--cpus", type=int, default=0, help="run on this many CPUs only")
    parser.add_argument("--smoke", action="store_true", help="each benchmark once, up to 10 KB")
    args = parser.parse_args()
    benchlib.limit_cpus(args.cpus)
    build()
    print("B3 expansions in process, standalone host, optimised build (CMake preset bench)")
    print("machine: " + benchlib.machine())
    figures = run(args.repetitions, args.smoke)
    counter = "the kernel's, in process"
    # Only the expansions are counted in process.
    if any(figure["instructions"] is None for (kind, _), figure in figures.items() if kind == "expand"):
        if args.smoke:
            counter = "none (a smoke run counts nothing)"
        else:
            counter = "valgrind callgrind, one expansion each (the kernel counts none here)"
            count_with_callgrind(figures)
    print("instructions counted by: " + counter)

    cases = []
    for kind, case in figures:
        if case not in cases:
            cases.append(case)
    typical = [case for case in cases if ":" not in case]
    print("\ntypical inputs (us, medians of {} runs)".format(1 if args.smoke else args.repetitions))
    rows = [[case, "{:.2f}".format(figures[("expand", case)]["us"]), thousands(figures[("expand", case)]["instructions"]),
             thousands(figures[("expand", case)]["allocated"]), "{:.2f}".format(figures[("pipeline", case)]["us"])]
            for case in typical]
    print(benchlib.table(["macro/input", "expand", "instructions (k)", "allocated (KB)", "pipeline"], rows))

    print("\nscaling: a big body for main and test, many fields for the derive "
          "(us; x10: time over the time of the input ten times smaller)")
    rows = []
    worst = {"us": 0.0, "instructions": 0.0}
    previous = {}

    def scaled(kind, figure, case, series):
        """The figure and its ratio to the input ten times smaller, as cells."""
        now = figures[(kind, case)][figure]
        if now is None:
            return ["-", "-"]
        before = previous.get((kind, figure, series))
        previous[(kind, figure, series)] = now
        if not before:
            return ["{:.1f}".format(now) if figure == "us" else thousands(now), "-"]
        worst[figure] = max(worst[figure], now / before)
        return ["{:.1f}".format(now) if figure == "us" else thousands(now), "{:.1f}".format(now / before)]

    for case in cases:
        if ":" not in case:
            continue
        series = case.split(":")[0]
        rows.append([case] + scaled("expand", "us", case, series) + scaled("expand", "instructions", case, series) +
                    [thousands(figures[("expand", case)]["allocated"])] + scaled("pipeline", "us", case, series))
    order = {case: index for index, case in enumerate(cases)}
    rows.sort(key=lambda row: (row[0].split(":")[0], order[row[0]]))
    print(benchlib.table(["macro/input", "expand", "x10", "instructions (k)", "x10", "allocated (KB)", "pipeline",
                          "x10"], rows))
    print("largest ratio per 10x of input: time {:.1f}, instructions {} (goal: at most 11)".format(
        worst["us"], "{:.1f}".format(worst["instructions"]) if worst["instructions"] else "-"))


if __name__ == "__main__":
    main()
