#!/usr/bin/env python3
"""kestrelon-expand on another system prints, byte for byte, what it prints
on this one: its exit status, standard output and standard error for each
input of tests/expand/ as written (LF), with CRLF line endings, under a
non-ASCII file name and through standard input, and for a CRLF source with
byte 0x1A in a string through standard input.

    same_output.py LINUX_EXPANDER OTHER_COMMAND... (e.g. wine64 kestrelon-expand.exe)
"""

import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    linux, other = [sys.argv[1]], sys.argv[2:]
    work = tempfile.mkdtemp(prefix="kestrelon-same-output-")
    golden = os.path.join(ROOT, "tests", "expand")
    # (what, arguments, standard input)
    runs = []
    for name in sorted(os.listdir(golden)):
        if not name.endswith(".rs") or name.endswith(".expanded.rs"):
            continue
        text = open(os.path.join(golden, name), "rb").read()
        crlf = text.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        for what, file_name, content in (("LF", name, text), ("CRLF", "crlf_" + name, crlf),
                                         ("non-ASCII name", "файл_" + name, text)):
            path = os.path.join(work, file_name)
            open(path, "wb").write(content)
            runs.append(("%s %s" % (name, what), [path], None))
        runs.append(("%s CRLF through standard input" % name, ["-"], crlf))
    runs.append(("0x1A in a CRLF source through standard input", ["-"],
                 b'#[kestrelon::main("crlf")]\r\nasync fn main() {\r\n    let s = "a\r\nb\x1a c";\r\n}\r\n'))
    runs.append(("0x1A through standard input, as tokens", ["tokens", "-"], b'"\x1a" x'))

    failed = 0
    for what, arguments, stdin in runs:
        want, got = (subprocess.run(command + arguments, input=stdin or b"", capture_output=True)
                     for command in (linux, other))
        if (want.returncode, want.stdout, want.stderr) != (got.returncode, got.stdout, got.stderr):
            failed += 1
            print("%s: differs\n  here:  %r %r %r\n  there: %r %r %r" % (
                what, want.returncode, want.stdout[-200:], want.stderr[-200:],
                got.returncode, got.stdout[-200:], got.stderr[-200:]))
    print("%d of %d runs print the same" % (len(runs) - failed, len(runs)))
    shutil.rmtree(work)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
