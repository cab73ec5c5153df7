"""Shared pieces of the benchmark drivers: paths, timing, medians, tables and
the machine description. Python 3 standard library only."""

import collections
import os
import platform
import re
import shutil
import statistics
import tarfile
import tempfile
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
BASELINE = os.path.join(BENCH, "pure_rust_baseline")


def limit_cpus(count):
    """Runs this process and every child on the first `count` CPUs it may use,
    so that a many-core machine can stand in for a small CI runner."""
    if not count:
        return
    allowed = sorted(os.sched_getaffinity(0))
    if count > len(allowed):
        sys.exit("asked for {} CPUs, {} available".format(count, len(allowed)))
    os.sched_setaffinity(0, allowed[:count])


def machine():
    """One line: CPUs usable by this process, the CPU model, the toolchains."""
    model = platform.processor() or "unknown CPU"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "{} CPUs usable (nproc {}), {}; {}; {}".format(
        len(os.sched_getaffinity(0)), os.cpu_count(), model, tool_version(["rustc", "--version"]),
        tool_version([os.environ.get("CXX", "c++").split()[0], "--version"]))


def tool_version(command):
    try:
        out = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True, check=False).stdout
        return out.splitlines()[0].strip() if out else command[0] + " (no version)"
    except OSError:
        return command[0] + " (missing)"


def host_triple():
    out = subprocess.run(["rustc", "-vV"], stdout=subprocess.PIPE, text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith("host:"):
            return line.split(":", 1)[1].strip()
    sys.exit("rustc -vV names no host")


class InstructionCounter:
    """Counts the user-space instructions of a command: with `perf stat` where
    the machine's counters really count, else with valgrind's cachegrind,
    which simulates no cache (deterministic to about 0.01% from run to run,
    however loaded the machine, and some 50 times slower)."""

    def __init__(self, name, runs, prefix, parse):
        self.name, self.runs, self._prefix, self._parse = name, runs, prefix, parse

    def count(self, command, cwd=None, env=None):
        err = subprocess.run(self._prefix + command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True, check=True).stderr
        count = self._parse(err)
        if count is None:
            sys.exit("{} counted no instructions:\n{}".format(self.name, err[-4000:]))
        return count

    @staticmethod
    def find():
        """The best counter of this machine, or None when it has neither."""
        for counter in (_PERF, _CACHEGRIND):
            try:
                if counter._parse(subprocess.run(counter._prefix + ["true"], stdout=subprocess.DEVNULL,
                                                 stderr=subprocess.PIPE, text=True).stderr):
                    return counter
            except OSError:
                pass
        return None


def _perf_count(err):
    # CSV lines: count,unit,event,...; the count reads "<not supported>" where
    # the machine (a VM, say) has no counters, although perf exits 0.
    for line in err.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and fields[2].startswith("instructions") and fields[0].isdigit():
            return int(fields[0])
    return None


def _cachegrind_count(err):
    # "==PID== I   refs:      17,669,852", one line per traced process.
    counts = [int(match.replace(",", "")) for match in re.findall(r"^==\d+== I\s+refs:\s+([\d,]+)", err, re.M)]
    return sum(counts) if counts else None


_PERF = InstructionCounter("perf stat", 3, ["perf", "stat", "-x,", "-e", "instructions:u", "--"], _perf_count)
_CACHEGRIND = InstructionCounter(
    "valgrind cachegrind", 1,
    ["valgrind", "--tool=cachegrind", "--cache-sim=no", "--cachegrind-out-file=/dev/null", "--trace-children=yes"],
    _cachegrind_count)


Measured = collections.namedtuple("Measured", "wall cpu peak out err")


def run_measured(command, cwd=None, env=None):
    """Runs `command`; gives its wall time and CPU time (user + system) in
    seconds, the peak resident set in MiB of its process tree, and its output.
    Fails loudly when the command fails."""
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    # wait4 reports the child's usage, its waited-for descendants included;
    # ru_maxrss is the largest resident set among them, in KiB on Linux.
    out_reader = _Reader(child.stdout)
    err_reader = _Reader(child.stderr)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    out, err = out_reader.text(), err_reader.text()
    if child.returncode != 0:
        sys.stderr.write("command failed ({}): {}\n{}\n{}\n".format(
            child.returncode, " ".join(command), out[-4000:], err[-4000:]))
        sys.exit(1)
    return Measured(wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, out, err)


class _Reader:
    """Drains a pipe on a thread, so that a chatty child never blocks."""

    def __init__(self, pipe):
        import threading
        self.chunks = []
        self.thread = threading.Thread(target=lambda: self.chunks.append(pipe.read()))
        self.thread.start()

    def text(self):
        self.thread.join()
        return "".join(self.chunks)


def median(values):
    return statistics.median(values) if values else float("nan")


def table(header, rows):
    """A plain text table, first column left-aligned, the others right-aligned."""
    cells = [header] + [[str(cell) for cell in row] for row in rows]
    widths = [max(len(row[i]) for row in cells) for i in range(len(header))]
    lines = []
    for index, row in enumerate(cells):
        parts = [row[0].ljust(widths[0])] + [cell.rjust(width) for cell, width in zip(row[1:], widths[1:])]
        lines.append("  ".join(parts).rstrip())
        if index == 0:
            lines.append("  ".join("-" * width for width in widths))
    return "\n".join(lines)


def require(tool):
    if shutil.which(tool) is None:
        sys.exit("{} is not on PATH".format(tool))


def clean_env(extra=None):
    """The environment for a measured cargo: no inherited target directory or
    flags that would make one build differ from the next."""
    env = dict(os.environ)
    for name in ("CARGO_TARGET_DIR", "RUSTFLAGS", "CARGO_ENCODED_RUSTFLAGS", "RUSTC_WRAPPER",
                 "CARGO_BUILD_RUSTC_WRAPPER", "CARGO_INCREMENTAL", "CARGO_BUILD_JOBS"):
        env.pop(name, None)
    env["CARGO_TERM_COLOR"] = "never"
    if extra:
        env.update(extra)
    return env


def copy_tree(source, destination, skip=("target", "build", ".git", "bench")):
    """Copies the files of `source` (minus build products, version control and
    the benchmarks) into `destination`, which must exist."""
    with tempfile.TemporaryFile() as buffer:
        with tarfile.open(fileobj=buffer, mode="w") as archive:
            for name in os.listdir(source):
                if name not in skip:
                    archive.add(os.path.join(source, name), arcname=name)
        buffer.seek(0)
        with tarfile.open(fileobj=buffer, mode="r") as archive:
            if hasattr(tarfile, "data_filter"):
                archive.extractall(destination, filter="data")
            else:
                archive.extractall(destination)


def snapshot(scratch):
    """Copies this package and the baseline into `scratch`, so that a benchmark
    measures one version of each even while the working tree changes, and
    writes nothing (no Cargo.lock) into the working tree. Gives the copies'
    (package root, baseline root)."""
    root = os.path.join(scratch, "package")
    baseline = os.path.join(scratch, "baseline")
    for copy in (root, baseline):
        shutil.rmtree(copy, ignore_errors=True)
        os.makedirs(copy)
    copy_tree(ROOT, root)
    copy_tree(BASELINE, baseline, skip=("target", "Cargo.lock"))
    return root, baseline
