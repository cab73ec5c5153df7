#!/usr/bin/env python3
"""Every host expands the macros alike.

The hosts are the rustc toolchains that the machine has (rustup's stable and
nightly, Debian's /usr/bin/rustc), the standalone host (kestrelon-expand) and
rust-analyzer's proc-macro server of each rustup toolchain. A missing host is
skipped with a line that says so.

For each rustc toolchain, with a cargo target directory of its own (a
proc-macro library loads only into the compiler that built it):
  1. the end-to-end cases run through tests/e2e/run.py with its rustc and
     cargo: pass cases build and run, fail cases print the same error lines
     as their golden files (--errors-only);
  2. the recorder (recorder.rs: the product's shim and C++ under a wrapper
     that writes down each expansion) is built with it, and every case of
     the corpus is compiled against it: each expansion gives a record of the
     macro, its input streams and its output.
Then every expansion that the reference toolchain (the first one found)
recorded must give the same result on every other host: the same output as
canonical token dumps, spacing included, or a failure with the same message.
The standalone host expands the recorded inputs from their display text
(but for those that text cannot give: a group with invisible delimiters, as
`macro_rules!` passes a `$v:vis`), rust-analyzer's server from their token
trees. Known differences, each normalised before comparing:
  - a failure is compared by its messages, not by the escapes of the string
    literals that carry them (1.63 writes `'` as `\\'`), and by the user's
    item that stands beside them;
  - the token texts that a failure message quotes are the host's own: their
    spacing (1.95 prints `(node: T)` as written, 1.63 and rust-analyzer
    `(node : T)`) and the spans in debug texts (`#0 bytes(241..242)` on rustc,
    `0` on rust-analyzer) are left out;
  - rust-analyzer's server marks a punct joint before a delimiter, where
    rustc does not (see ra_client.rustc_spacing).

    tests/hosts/run.py [--expand build/dev/kestrelon-expand] [--only NAME,...]

Prints a table of hosts (host, version, end-to-end cases passed, expansions
equal to the reference) and exits 1 when any host fails.
"""

import argparse
import concurrent.futures
import difflib
import glob
import importlib.util
import json
import os
import re
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the work tree free of __pycache__
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "oracles", "ra-client"))
import ra_client as ra  # noqa: E402

sys.path.insert(0, HERE)
import toolchains  # noqa: E402
from toolchains import run  # noqa: E402

# The end-to-end runner, for its directives and crash signs.
_spec = importlib.util.spec_from_file_location("e2e_run", os.path.join(ROOT, "tests", "e2e", "run.py"))
e2e = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(e2e)

CORPUS = ["tests/e2e/pass/*.rs", "tests/e2e/fail/*.rs", "tests/expand/*.rs"]


def build_product(toolchain):
    """Builds kestrelon_macro with `toolchain`'s cargo; returns its dylib and the
    rustc arguments that link its shim and the C++ library, as its build
    script gave them."""
    env = dict(os.environ, RUSTC=toolchain.rustc, CARGO_TARGET_DIR=toolchain.target)
    done = run([toolchain.cargo, "build", "--quiet", "-p", "kestrelon_macro", "--message-format=json"],
               cwd=ROOT, env=env)
    if done.returncode != 0:
        raise RuntimeError("cargo build -p kestrelon_macro failed:\n" + done.stderr[-3000:])
    dylib = link = shim = None
    for line in done.stdout.splitlines():
        message = json.loads(line)
        if "kestrelon_macro" not in message.get("package_id", ""):
            continue
        if message.get("reason") == "build-script-executed":
            link = [argument for path in message["linked_paths"] for argument in ("-L", path)]
            link += [argument for library in message["linked_libs"] for argument in ("-l", library)]
        elif message.get("reason") == "compiler-artifact" and "proc-macro" in message["target"]["kind"]:
            dylib = next(path for path in message["filenames"] if path.endswith(".so"))
        elif message.get("reason") == "compiler-artifact" and message["target"]["name"] == "kestrelon_macro_shim":
            shim = next(path for path in message["filenames"] if path.endswith(".rlib"))
    if not dylib or not link or not shim:
        raise RuntimeError("cargo reported no kestrelon_macro dylib, shim or build script output")
    return dylib, link + ["--extern", "kestrelon_macro_shim=" + shim, "-L", "dependency=" + os.path.dirname(shim)]


def package_edition():
    """The edition of the kestrelon_macro package, which the recorder shares,
    since a proc macro's edition decides how its parsed texts lex."""
    with open(os.path.join(ROOT, "Cargo.toml"), encoding="utf-8") as manifest:
        return re.search(r'^edition = "(\d+)"$', manifest.read(), re.M).group(1)


def build_recorder(toolchain, link):
    """The recorder and a stand-in framework over it; returns their directory."""
    out = os.path.join(toolchain.target, "recorder")
    os.makedirs(out, exist_ok=True)
    steps = [
        [toolchain.rustc, "--edition", package_edition(), "--crate-type", "proc-macro", "--crate-name", "kestrelon_macro",
         "-C", "debuginfo=0", "--out-dir", out, os.path.join(HERE, "recorder.rs")] + link,
        [toolchain.rustc, "--edition", "2021", "--crate-type", "rlib", "--crate-name", "kestrelon",
         "-C", "debuginfo=0", "--extern", "kestrelon_macro=" + os.path.join(out, "libkestrelon_macro.so"),
         "--out-dir", out, os.path.join(ROOT, "framework", "src", "lib.rs")],
    ]
    for command in steps:
        done = run(command)
        if done.returncode != 0:
            raise RuntimeError("building the recorder failed:\n" + done.stderr[-3000:])
    return out


def corpus():
    """The end-to-end cases and the expander's golden inputs (not its outputs)."""
    files = []
    for pattern in CORPUS:
        files += sorted(path for path in glob.glob(os.path.join(ROOT, pattern)) if not path.endswith(".expanded.rs"))
    return files


def record(toolchain, recorder, files, work):
    """Compiles every file that `toolchain` is new enough for (//@ min-rustc)
    against the recorder; returns its records, each with the file it came
    from, the crashes seen, and the files left out."""
    version = e2e.parse_version(toolchain.version)
    chosen, left_out = [], set()
    for path in files:
        options = e2e.directives(open(path, encoding="utf-8").read())
        if version >= e2e.parse_version(options["min-rustc"]):
            chosen.append((path, options))
        else:
            left_out.add(path)

    def compile_one(index, case):
        path, options = case
        records_dir = os.path.join(work, "records", str(index))
        os.makedirs(records_dir)
        command = [toolchain.rustc, "--edition", options["edition"], "--emit=metadata", "--crate-name", "case",
                   "--extern", "kestrelon=" + os.path.join(recorder, "libkestrelon.rlib"),
                   "-L", "dependency=" + recorder, "--out-dir", tempfile.mkdtemp(dir=work), path]
        if options["test"]:
            command.insert(1, "--test")
        done = run(command, env=dict(os.environ, KESTRELON_RECORD=records_dir))
        records = []
        for name in sorted(os.listdir(records_dir)):
            with open(os.path.join(records_dir, name), encoding="utf-8") as file:
                records.append(dict(json.load(file), file=path))
        return records, [os.path.relpath(path, ROOT) + ": rustc " + sign for sign in e2e.crash_in(done.stderr)]

    records, crashes = [], []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for found, problems in pool.map(compile_one, range(len(chosen)), chosen):
            records += found
            crashes += problems
    return records, crashes, left_out


def host_neutral(message):
    """A failure message without what each host prints its own way: the spacing
    of token texts in backticks and the spans in debug texts."""
    message = re.sub(r"`[^`]*`", lambda code: re.sub(r"\s+", "", code.group(0)), message)
    return re.sub(r"span: (#\d+ bytes\(\d+\.\.\d+\)|\d+)", "span: _", message)


def result_of(dump, rustc_spacing=False):
    """("failure", messages, the dump of what stands beside them) for an output
    that begins with `compile_error!("message");`s, else ("tokens", dump)."""
    trees = ra.parse_dump(dump)
    messages = []
    while len(trees) >= 4 and ra.Expansion(trees=trees[:4]).compile_error is not None:
        messages.append(host_neutral(ra.Expansion(trees=trees[:4]).compile_error))
        trees = trees[4:]
    rest = ra.format_dump(ra.rustc_spacing(trees)) if rustc_spacing else ra.format_dump(trees)
    return ("failure", tuple(messages), rest) if messages else ("tokens", rest)


def key_of(record):
    return (record["macro"],) + tuple(stream["dump"] for stream in record["inputs"])


def expansions_of(records):
    """key -> (record, result); a key that expands twice differently is a fault of its own."""
    found, problems = {}, []
    for record in records:
        key = key_of(record)
        result = result_of(record["output"])
        if key in found and found[key][1] != result:
            problems.append("the same input expanded differently twice:\n" + record["inputs"][-1]["display"])
        found[key] = (record, result)
    return found, problems


def compare(reference, results, host):
    """(how many are equal, problems) of `results` (key -> result) against the reference."""
    problems = []
    for key, (record, want) in reference.items():
        got = results.get(key)
        if got == want:
            continue
        item = record["inputs"][-1]["display"]
        if got is None:
            problems.append("{}: no expansion of {} on\n{}".format(host, key[0], item))
        else:
            if want[0] == got[0] == "tokens":
                difference = "".join(difflib.unified_diff(want[1].splitlines(True), got[1].splitlines(True),
                                                          "reference", host))
            else:
                difference = "reference: {}\n{}: {}".format(want, host, got)
            problems.append("{}: {} expands differently on\n{}\n{}".format(host, key[0], item, difference))
    return len(reference) - len(problems), problems


def writable(record):
    """Whether text can give the record's inputs: a group with invisible delimiters
    (what `macro_rules!` makes of a `$v:vis`) has no text."""
    return not any(re.search(r"^ *group none$", stream["dump"], re.M) for stream in record["inputs"])


def spacing_only(seen, dump):
    """Whether two dumps differ only in the spacing of puncts: what rustc 1.63
    prints of an alone punct before another one (`, ,` displays as `,,`),
    which no text can give back."""
    unspaced = lambda text: re.sub(r"^( *punct \S+) (joint|alone)$", r"\1", text, flags=re.M)
    return unspaced(seen) == unspaced(dump)


def standalone_results(expand, reference, work):
    """key -> result of the standalone host, which reads each recorded input
    from its display text; and the keys whose display text gives the same
    tokens in another spacing, which the host cannot be given."""
    results, problems, unwritable = {}, [], set()

    def expand_one(key, entry):
        record = entry[0]
        item = os.path.join(tempfile.mkdtemp(dir=work), "item.rs")
        with open(item, "w", encoding="utf-8") as file:
            file.write(record["inputs"][-1]["display"])
        command = [expand, "macro", record["macro"], "--tokens"]
        if len(record["inputs"]) == 2:
            command += ["--args", record["inputs"][0]["display"]]
        seen = [run([expand, "tokens", "-"], input=stream["display"]).stdout for stream in record["inputs"]]
        dumps = [stream["dump"] for stream in record["inputs"]]
        if seen != dumps and all(map(spacing_only, seen, dumps)):
            return key, None, None
        if seen != dumps:
            return key, None, "standalone: reads the display text of an input to other tokens:\n" + \
                record["inputs"][-1]["display"]
        done = run(command + [item])
        if done.returncode == 0:
            return key, result_of(done.stdout), None
        if done.returncode == 1:
            messages = tuple(host_neutral(line) for line in done.stderr.rstrip("\n").split("\n"))
            return key, ("failure", messages, ra.format_dump(ra.parse_dump(done.stdout))), None
        return key, None, "standalone: kestrelon-expand failed: " + done.stderr.strip()

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for key, result, problem in pool.map(lambda entry: expand_one(*entry), reference.items()):
            if problem:
                problems.append(problem)
            elif result is None:
                unwritable.add(key)
            else:
                results[key] = result
    return results, problems, unwritable


def server_results(toolchain, dylib, reference):
    """key -> result of rust-analyzer's proc-macro server of `toolchain`, in rustc's spacing."""
    results = {}
    with ra.ProcMacroServer(binary=ra.server_binary(toolchain.sysroot)) as server:
        listed = server.list_macros(dylib)
        expected = [("main", "Attr"), ("test", "Attr"), ("CapabilityTrait", "CustomDerive")]
        if listed != expected:
            return results, ["the server lists {} instead of {}".format(listed, expected)]
        for key, (record, _) in reference.items():
            streams = [ra.parse_dump(stream["dump"]) for stream in record["inputs"]]
            attr = streams[0] if len(streams) == 2 else None
            expansion = server.expand(dylib, record["macro"], streams[-1], attr)
            if expansion.server_error is None:
                results[key] = result_of(ra.format_dump(expansion.trees), rustc_spacing=True)
    return results, []


def spaced(reference):
    """The reference expansions with rustc's spacing, as the server's results are compared."""
    return {key: (record, result_of(record["output"], True)) for key, (record, _) in reference.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--expand", default=os.path.join(ROOT, "build", "dev", "kestrelon-expand"),
                        help="the standalone host's kestrelon-expand")
    parser.add_argument("--only", default="", help="comma-separated rustc toolchains to use (stable,nightly,debian)")
    args = parser.parse_args()

    found, skipped = toolchains.find(set(filter(None, args.only.split(","))))
    if not found:
        print("\n".join("skipped: " + line for line in skipped))
        print("no rustc toolchain found")
        return 1
    files = corpus()
    rows, problems, expansions, dylibs, left_out = [], [], {}, {}, {}
    with tempfile.TemporaryDirectory(prefix="kestrelon-hosts-") as work:
        for toolchain in found:
            print("== rustc {} ({})".format(toolchain.name, toolchain.version), flush=True)
            passed, cases, report = toolchains.e2e_cases(toolchain)
            if passed != cases or cases == 0:
                problems.append("rustc {}: end-to-end cases:\n{}".format(toolchain.name, report))
            dylibs[toolchain.name], link = build_product(toolchain)
            recorder = build_recorder(toolchain, link)
            records, crashes, left_out[toolchain.name] = record(toolchain, recorder, files,
                                                                tempfile.mkdtemp(dir=work))
            expansions[toolchain.name], twice = expansions_of(records)
            problems += crashes + twice
            rows.append(["rustc " + toolchain.name, toolchain.version, "{}/{}".format(passed, cases), toolchain])

        reference_name = found[0].name
        reference = expansions[reference_name]
        if not reference:
            problems.append("rustc {} recorded no expansion".format(reference_name))
        for row in rows:
            toolchain = row.pop()
            results = {key: result for key, (_, result) in expansions[toolchain.name].items()}
            # Inputs of files too new for this toolchain are not its to expand.
            its_own = {key: entry for key, entry in reference.items()
                       if entry[0]["file"] not in left_out[toolchain.name]}
            equal, host_problems = compare(its_own, results, row[0])
            row.append("{}/{}".format(equal, len(its_own)))
            problems += host_problems

        if os.access(args.expand, os.X_OK):
            as_text = {key: entry for key, entry in reference.items() if writable(entry[0])}
            results, problems_reading, spaced_apart = standalone_results(args.expand, as_text, work)
            as_text = {key: entry for key, entry in as_text.items() if key not in spaced_apart}
            equal, host_problems = compare(as_text, results, "standalone")
            unwritable = len(reference) - len(as_text)
            rows.append(["standalone", "kestrelon-expand", "-", "{}/{}".format(equal, len(as_text)) + (
                " ({} inputs not writable as text)".format(unwritable) if unwritable else "")])
            problems += problems_reading + host_problems
        else:
            skipped.append("standalone: no {} (build it first)".format(args.expand))

        for toolchain in found:
            binary = toolchain.sysroot and ra.server_binary(toolchain.sysroot)
            name = "rust-analyzer server ({})".format(toolchain.name)
            if not binary or not os.access(binary, os.X_OK):
                skipped.append(name + ": the toolchain has no proc-macro server")
                continue
            results, problems_listing = server_results(toolchain, dylibs[toolchain.name], reference)
            equal, host_problems = compare(spaced(reference), results, name)
            version = run([binary, "--version"], env=dict(os.environ, RUST_ANALYZER_INTERNALS_DO_NOT_USE="1"))
            rows.append([name, version.stdout.strip() or toolchain.version, "-", "{}/{}".format(equal, len(reference))])
            problems += problems_listing + host_problems

    for problem in problems:
        print("FAIL " + problem.replace("\n", "\n    "))
    for line in skipped:
        print("skipped: " + line)
    header = ["host", "version", "e2e cases passed", "expansions equal to rustc " + reference_name]
    widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(len(header))]
    for row in [header] + rows:
        print("  ".join(str(cell).ljust(width) for cell, width in zip(row, widths)).rstrip())
    failures = sum(1 for _, result in reference.values() if result[0] == "failure")
    print("{} expansions compared ({} outputs, {} failures); {} hosts, {} problems".format(
        len(reference), len(reference) - failures, failures, len(rows), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
