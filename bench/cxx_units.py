#!/usr/bin/env python3
"""Where the C++ compile time goes, per translation unit.

Compiles each library source the build script compiles, alone and one at a
time (no contention), with the build script's flags, and prints medians:
at -O0, -Og, -O1 and -O2; front end only (-fsyntax-only); and the standard headers
that the source pulls in, alone (a unit of just those #include lines, which
is the part of the unit that leaner headers could save). Then the same for
all sources as one unity unit.

    python3 bench/cxx_units.py [--runs N] [--cxx COMPILER ...]
    python3 bench/cxx_units.py --instructions

--instructions instead counts the compiler's instructions for each source
alone at -Og (valgrind; deterministic), beside the weight that
library/sources.txt gives it, by which the build deals the sources into units.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keeps bench/ free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

# The build script's, with its include folder: sources include each other by
# their paths from the root.
FLAGS = ["-std=c++17", "-fPIC", "-fvisibility=hidden", "-I", benchlib.ROOT]


def listed_sources():
    """The library's sources as library/sources.txt lists them: (path, weight)."""
    found = []
    with open(os.path.join(benchlib.ROOT, "library", "sources.txt"), encoding="utf-8") as listed:
        for line in listed:
            words = line.split()
            if len(words) == 2 and not line.startswith("#"):
                found.append((os.path.join(benchlib.ROOT, words[0]), int(words[1])))
    return found


def sources():
    return [path for path, _ in listed_sources()]


def instructions():
    """Each source's compile at -Og in millions of instructions, beside its weight."""
    counter = benchlib.InstructionCounter.find()
    if counter is None:
        sys.exit("neither perf nor valgrind counts instructions here")
    compiler = os.environ.get("CXX", "c++").split()
    listed = listed_sources()
    with tempfile.TemporaryDirectory(prefix="kestrelon-cxx-") as scratch:
        def count(index):
            object_file = os.path.join(scratch, "unit_{}.o".format(index))
            return counter.count(compiler + FLAGS + ["-Og", "-c", listed[index][0], "-o", object_file])
        # Counts are the same however many run at once.
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            counts = list(pool.map(count, range(len(listed))))
    rows = [[os.path.relpath(path, benchlib.ROOT), str(weight), "{:.0f}".format(count / 1e6),
             "{:.2f}".format(count / 1e6 / weight)] for (path, weight), count in zip(listed, counts)]
    print("C++ sources compiled alone at -Og (millions of instructions, {})".format(counter.name))
    print("machine: " + benchlib.machine())
    print(benchlib.table(["source", "listed weight", "instructions", "ratio"], rows))


def std_headers(path, seen=None):
    """The <...> headers that `path` includes, through its own "..." headers."""
    seen = set() if seen is None else seen
    headers = []
    with open(path, encoding="utf-8") as source:
        for line in source:
            match = re.match(r'\s*#\s*include\s*([<"])([^>"]+)[>"]', line)
            if not match:
                continue
            if match.group(1) == "<":
                headers.append(match.group(2))
            else:
                included = os.path.join(benchlib.ROOT, match.group(2))
                if included not in seen and os.path.exists(included):
                    seen.add(included)
                    headers += std_headers(included, seen)
    return list(dict.fromkeys(headers))


def timed(command, runs):
    samples = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        samples.append(time.perf_counter() - start)
    return benchlib.median(samples)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cxx", action="append", help="compilers to try (default: $CXX or c++, and clang++)")
    parser.add_argument("--instructions", action="store_true",
                        help="count each source's -Og compile instead, beside its listed weight")
    args = parser.parse_args()
    if args.instructions:
        instructions()
        return
    compilers = args.cxx or [os.environ.get("CXX", "c++")] + (["clang++"] if shutil.which("clang++") else [])

    print("C++ translation units, compiled alone (ms, medians of {} runs)".format(args.runs))
    print("machine: " + benchlib.machine())
    scratch = tempfile.mkdtemp(prefix="kestrelon-cxx-")
    try:
        units = sources()
        unity = os.path.join(scratch, "unity.cpp")
        with open(unity, "w", encoding="utf-8") as out:
            out.writelines('#include "{}"\n'.format(path) for path in units)
        for compiler in compilers:
            rows = []
            for path in units + [unity]:
                headers = sorted(set(h for unit in units for h in std_headers(unit))) if path == unity \
                    else std_headers(path)
                only_headers = os.path.join(scratch, "headers.cpp")
                with open(only_headers, "w", encoding="utf-8") as out:
                    out.writelines("#include <{}>\n".format(header) for header in headers)
                command = compiler.split() + FLAGS
                obj = os.path.join(scratch, "unit.o")
                row = [os.path.relpath(path, benchlib.ROOT) if path != unity else "all, as one unit",
                       str(os.path.getsize(path) if path != unity else sum(map(os.path.getsize, units)))]
                for level in ("-O0", "-Og", "-O1", "-O2"):
                    row.append("{:.0f}".format(1000 * timed(command + [level, "-c", path, "-o", obj], args.runs)))
                row.append("{:.0f}".format(1000 * timed(command + ["-fsyntax-only", path], args.runs)))
                row.append("{:.0f}".format(1000 * timed(command + ["-O0", "-c", only_headers, "-o", obj], args.runs)))
                row.append(" ".join(headers))
                rows.append(row)
            print("\n" + compiler)
            print(benchlib.table(["unit", "bytes", "-O0", "-Og", "-O1", "-O2", "syntax only", "std headers alone",
                                  "standard headers"], rows))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
