#!/usr/bin/env python3
"""Host agreement: the standalone host must see Rust text as rustc does.

For every file of a corpus (by default the standard library sources of
Debian's rust-src package), rustc's own view comes from the probe proc macro
(`TokenStream::from_str` of the whole text, dumped canonically) and the
standalone host's from `kestrelon-expand tokens`. A file agrees when both give
the same dump, or when both reject it.

    agree.py --sample 200 --edge-cases --display    # the test command's run
    agree.py --sample 0 --edge-cases --display      # the whole corpus
    agree.py --unicode                              # how the Unicode tables differ

--edge-cases adds the texts of edge_cases.py, one file each. --display also
compares display texts (`kestrelon-expand display` against proc_macro's
to_string of the stream collected from the parsed trees) and checks that the
host's display lexes back into the same tokens. Where rustc's own display
would not lex back into the same tokens (it prints `x.0 .1` as `x.0.1`, one
float), the host prints a space of its own: such a file counts as agreeing.

Exit status 0 when every compared file agrees, 1 otherwise, 2 when the
comparison cannot run (no corpus, no rustc, no expander).
"""

import argparse
import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
BATCH = 100

sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ beside edge_cases.py


def default_corpus():
    return sorted(glob.glob("/usr/src/rustc-*/library"))


def corpus_files(roots):
    files = []
    for root in roots:
        for directory, _, names in os.walk(root):
            files.extend(os.path.join(directory, name) for name in names if name.endswith(".rs"))
    return sorted(files)


def sample(files, size):
    """`size` files spread evenly over the sorted corpus; all of them for 0."""
    if size <= 0 or size >= len(files):
        return files
    step = len(files) / size
    return [files[int(i * step)] for i in range(size)]


def write_edge_cases(work):
    from edge_cases import CASES
    directory = os.path.join(work, "edge-cases")
    os.makedirs(directory, exist_ok=True)
    paths = []
    for number, text in enumerate(CASES):
        path = os.path.join(directory, "case%03d.rs" % number)
        with open(path, "w", encoding="utf-8", newline="") as out:
            out.write(text)
        paths.append(path)
    return paths


def build_probe():
    target = os.path.join(ROOT, "build", "rustc-probe")
    subprocess.run(["cargo", "build", "--quiet", "--release", "--offline",
                    "--manifest-path", os.path.join(HERE, "Cargo.toml"), "--target-dir", target],
                   check=True)
    return os.path.join(target, "release", "libkestrelon_rustc_probe.so")


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def run_probe(probe, call, directory):
    """Expands one probe macro call in a crate of its own; true when rustc reported no error."""
    os.makedirs(directory, exist_ok=True)
    invocation = os.path.join(directory, "invoke.rs")
    with open(invocation, "w", encoding="utf-8") as out:
        out.write("kestrelon_rustc_probe::%s;\n" % call)
    result = subprocess.run(
        ["rustc", "--edition", "2021", "--crate-type", "lib", "--emit=metadata",
         "--extern", "kestrelon_rustc_probe=" + probe, invocation,
         "-o", os.path.join(directory, "invoke.rmeta")],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
    with open(os.path.join(directory, "rustc.stderr"), "w", encoding="utf-8") as out:
        out.write(result.stderr)
    return result.returncode == 0


def dump_files(probe, paths, directory):
    os.makedirs(directory, exist_ok=True)
    listing = os.path.join(directory, "list")
    with open(listing, "w", encoding="utf-8") as out:
        out.write("\n".join(paths) + "\n")
    return run_probe(probe, "dump_files!(%s, %s)" % (quote(listing), quote(directory)), directory)


def read(path):
    try:
        with open(path, encoding="utf-8", newline="") as text:
            return text.read()
    except FileNotFoundError:
        return None


def first_error(stderr):
    for line in (stderr or "").splitlines():
        if line.startswith("error") or "panicked" in line:
            return line
    return "rustc failed"


def rustc_views(probe, files, work, jobs):
    """rustc's view per file: ("accept", dump, display) or ("reject", reason)."""
    batches = [files[i:i + BATCH] for i in range(0, len(files), BATCH)]

    def view(directory, index):
        reject = read(os.path.join(directory, "%d.reject" % index))
        if reject is not None:
            return ("reject", reject)
        return ("accept", read(os.path.join(directory, "%d.tokens" % index)),
                read(os.path.join(directory, "%d.display" % index)))

    def batch_views(number, batch):
        directory = os.path.join(work, "batch%d" % number)
        clean = dump_files(probe, batch, directory)
        found = {}
        for index, path in enumerate(batch):
            found[path] = view(directory, index)
            if clean or found[path][0] == "reject":
                continue
            # Some file of the batch made rustc report an error: find which,
            # one at a time.
            single = os.path.join(directory, "file%d" % index)
            single_clean = dump_files(probe, [path], single)
            found[path] = view(single, 0)
            if found[path][0] == "accept" and not single_clean:
                found[path] = ("reject", first_error(read(os.path.join(single, "rustc.stderr"))))
        return found

    views = {}
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for found in pool.map(lambda item: batch_views(*item), enumerate(batches)):
            views.update(found)
    return views


def expand(binary, mode, path):
    result = subprocess.run([binary, mode, path], capture_output=True)
    return result.returncode, result.stdout.decode("utf-8", "replace"), \
        result.stderr.decode("utf-8", "replace").strip()


def host_view(binary, path, display):
    status, dump, message = expand(binary, "tokens", path)
    if status == 2:
        return ("reject", message)
    if status != 0:
        return ("crash", "exit status %d: %s" % (status, message))
    shown = expand(binary, "display", path)[1] if display else None
    return ("accept", dump, shown)


def dump_of_text(binary, text, work, name):
    path = os.path.join(work, name)
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write(text)
    status, dump, _ = expand(binary, "tokens", path)
    return dump if status == 0 else None


def first_difference(expected, actual):
    left, right = expected.splitlines(), actual.splitlines()
    for number, (a, b) in enumerate(zip(left, right)):
        if a != b:
            return "line %d: rustc `%s`, host `%s`" % (number + 1, a, b)
    return "rustc has %d lines, the host %d" % (len(left), len(right))


def compare(name, chosen, rustc, host, args, work):
    """Prints the disagreements and the figures of one corpus; gives the failures."""
    agree = both_reject = display_same = display_relexed = 0
    problems = []
    for number, path in enumerate(chosen):
        theirs, ours = rustc[path], host[path]
        if theirs[0] == "reject" and ours[0] == "reject":
            both_reject += 1
            continue
        if ours[0] == "crash":
            problems.append((path, "the expander crashed: " + ours[1]))
            continue
        if theirs[0] == "reject":
            problems.append((path, "the host accepts what rustc rejects (%s)" % theirs[1].strip()))
            continue
        if ours[0] == "reject":
            problems.append((path, "the host rejects what rustc accepts: " + ours[1]))
            continue
        if theirs[1] != ours[1]:
            problems.append((path, "tokens differ: " + first_difference(theirs[1], ours[1])))
            continue
        agree += 1
        if not args.display:
            continue
        if dump_of_text(args.expand, ours[2], work, "ours%d" % number) != ours[1]:
            problems.append((path, "the host's display does not lex back into the same tokens"))
        elif theirs[2] == ours[2]:
            display_same += 1
        elif dump_of_text(args.expand, theirs[2], work, "theirs%d" % number) != theirs[1]:
            display_relexed += 1  # rustc's print would lex into other tokens
        else:
            problems.append((path, "display differs: " + first_difference(theirs[2], ours[2])))

    for path, problem in problems[:args.show]:
        print("%s: %s" % (path, problem))
    print("%s: %d files compared: %d agree (%d accepted by both, %d rejected by both), %d disagree"
          % (name, len(chosen), agree + both_reject, agree, both_reject, len(problems)))
    if args.display:
        print("%s: display texts: %d the same as rustc's, %d differ only where rustc's would not "
              "lex back" % (name, display_same, display_relexed))
    return len(problems)


def unicode_report(probe, work):
    """How rustc's character classes differ from the generated tables."""
    directory = os.path.join(work, "unicode")
    if not run_probe(probe, "unicode_tables!(%s)" % quote(directory), directory):
        print("agree.py: the unicode probe failed", file=sys.stderr)
        return

    def theirs(name):
        points = set()
        for line in open(os.path.join(directory, name), encoding="utf-8"):
            first, last = line.split("..")
            points.update(range(int(first, 16), int(last, 16) + 1))
        return points

    def ours(path, table):
        text = open(os.path.join(ROOT, path), encoding="utf-8").read()
        body = text[text.index(table + "[] = {"):]
        body = body[:body.index("};")]
        points = set()
        for first, last in re.findall(r"\{0x([0-9A-F]+), 0x([0-9A-F]+)\}", body):
            points.update(range(int(first, 16), int(last, 16) + 1))
        return points

    def ranges(points):
        ordered, out, i = sorted(points), [], 0
        while i < len(ordered):
            j = i
            while j + 1 < len(ordered) and ordered[j + 1] == ordered[j] + 1:
                j += 1
            out.append("%04X" % ordered[i] if i == j else "%04X..%04X" % (ordered[i], ordered[j]))
            i = j + 1
        return " ".join(out[:8]) + (" ..." if len(out) > 8 else "")

    xid = "library/support/unicode_xid_tables.h"
    tables = "hosts/standalone/unicode_tables_data.h"
    escaped = ours(tables, "kNotPrintable") | ours(tables, "kGraphemeExtend")
    escaped = (escaped | {0, 0x09, 0x0A, 0x0D, 0x22, 0x27, 0x5C}) - set(range(0xD800, 0xE000))
    for name, mine in [("xid_start", ours(xid, "kXidStart") | {0x5F}),
                       ("xid_continue", ours(xid, "kXidContinue")), ("escaped", escaped)]:
        rustc = theirs(name)
        print("%s: %d only in rustc's (%s); %d only in ours (%s)" % (
            name, len(rustc - mine), ranges(rustc - mine), len(mine - rustc), ranges(mine - rustc)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--expand", default=os.path.join(ROOT, "build", "dev", "kestrelon-expand"),
                        help="the kestrelon-expand binary")
    parser.add_argument("--sample", type=int, default=200,
                        help="number of corpus files to compare, spread over it; 0 for all")
    parser.add_argument("--corpus", nargs="*", default=None,
                        help="directories of .rs files (default: rust-src's library)")
    parser.add_argument("--edge-cases", action="store_true", help="compare edge_cases.py too")
    parser.add_argument("--display", action="store_true", help="compare display texts too")
    parser.add_argument("--unicode", action="store_true", help="report the Unicode table differences")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--keep", help="keep the work files in this directory")
    parser.add_argument("--show", type=int, default=20, help="disagreements to list")
    args = parser.parse_args()

    if shutil.which("rustc") is None or shutil.which("cargo") is None:
        print("agree.py: rustc and cargo are needed", file=sys.stderr)
        sys.exit(2)
    if not args.unicode and not os.access(args.expand, os.X_OK):
        print("agree.py: no expander at %s: build the kestrelon-expand target" % args.expand,
              file=sys.stderr)
        sys.exit(2)
    roots = args.corpus if args.corpus is not None else default_corpus()
    files = corpus_files(roots)
    if not files and not args.unicode:
        print("agree.py: no corpus: apt-get install rust-src, or give --corpus", file=sys.stderr)
        sys.exit(2)

    work = args.keep or tempfile.mkdtemp(prefix="kestrelon-agree-")
    os.makedirs(work, exist_ok=True)
    failures = 0
    try:
        probe = build_probe()
        if args.unicode:
            unicode_report(probe, work)
            return
        corpora = []
        if files:
            corpora.append(("corpus %s (%d files)" % (", ".join(roots), len(files)),
                            sample(files, args.sample)))
        if args.edge_cases:
            corpora.append(("edge cases", write_edge_cases(work)))
        everything = [path for _, chosen in corpora for path in chosen]
        rustc = rustc_views(probe, everything, work, args.jobs)
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            host = dict(zip(everything, pool.map(
                lambda path: host_view(args.expand, path, args.display), everything)))
        for name, chosen in corpora:
            failures += compare(name, chosen, rustc, host, args, work)
        print("%d passed, %d failed" % (len(everything) - failures, failures))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if failures == 0 else 1)


if __name__ == "__main__":
    main()
