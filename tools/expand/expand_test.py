#!/usr/bin/env python3
"""The command line of kestrelon-expand: its modes, its output and its exit
status (0 done, 1 the macro failed, 2 bad usage, an unreadable file or a lex
error; anything else is a bug).

    tools/expand/expand_test.py [build/dev/kestrelon-expand]
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "dev", "kestrelon-expand")
    work = tempfile.mkdtemp(prefix="kestrelon-expand-test-")

    def file(name, text):
        path = os.path.join(work, name)
        with open(path, "wb") as out:
            out.write(text.encode("utf-8") if isinstance(text, str) else text)
        return path

    entry = file("entry.rs", "async fn main() { run().await; }\n")
    start = file("start.rs", "async fn start() {}\n")
    unlexable = file("open.rs", "fn f() { \"open }\n")
    not_utf8 = file("latin1.rs", b"fn caf\xe9() {}\n")
    tokens = file("tokens.rs", "a::b (c) 'd \"e\"\n")

    cases = [
        # (arguments, standard input, exit status, standard output, text on standard error)
        (["tokens", tokens], None, 0,
         "ident a\npunct : joint\npunct : alone\nident b\ngroup ()\n  ident c\npunct ' joint\n"
         "ident d\nliteral \"e\"\n", ""),
        (["tokens", "-"], "x + 1", 0, "ident x\npunct + alone\nliteral 1\n", ""),
        (["display", tokens], None, 0, "a :: b(c) 'd \"e\"", ""),
        (["macro", "main", "--args", "\"Hello\"", entry], None, 0,
         "fn main() { kestrelon::Window::new(\"Hello\", amain()); } async fn amain()\n"
         "{ run().await; }\n", ""),
        (["macro", "main", "--args", "\"Hello\"", start], None, 1, "",
         "[kestrelon::main] expected `main`, found `start`"),
        (["macro", "main", "--args", "\"Hello", entry], None, 2, "", "unterminated double quote string"),
        (["macro", "CapabilityTrait", "--args", "x", entry], None, 2, "", "takes no --args"),
        (["macro", "nothing", entry], None, 2, "", "no macro is named `nothing`"),
        (["tokens", unlexable], None, 2, "", "unterminated double quote string at 1:10"),
        (["tokens", not_utf8], None, 2, "", "not valid UTF-8"),
        (["tokens", os.path.join(work, "missing.rs")], None, 2, "", "cannot read"),
        ([], None, 2, "", "usage:"),
        (["tokens"], None, 2, "", "usage:"),
        (["tokens", tokens, tokens], None, 2, "", "usage:"),
        (["macro", "main", "--args"], None, 2, "", "usage:"),
        (["expand", tokens], None, 2, "", "unknown mode `expand`"),
    ]
    failed = 0
    for arguments, stdin, status, stdout, stderr in cases:
        result = subprocess.run([binary] + arguments, input=(stdin or "").encode(), capture_output=True)
        got_out = result.stdout.decode("utf-8", "replace")
        got_err = result.stderr.decode("utf-8", "replace")
        problems = []
        if result.returncode != status:
            problems.append("exit status %d, expected %d" % (result.returncode, status))
        if got_out != stdout:
            problems.append("standard output %r, expected %r" % (got_out, stdout))
        if stderr not in got_err or (not stderr and got_err):
            problems.append("standard error %r, expected it to hold %r" % (got_err, stderr))
        if problems:
            failed += 1
            print("kestrelon-expand %s: %s" % (" ".join(arguments), "; ".join(problems)))
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
