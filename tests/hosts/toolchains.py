"""The rustc toolchains of this machine, for the host and edition tests.

rustup's stable and nightly (whose sysroots also ship rust-analyzer's
proc-macro server) and Debian's /usr/bin/rustc with /usr/bin/cargo. Each
toolchain has a cargo target directory of its own under target/hosts/: a
proc-macro library loads only into the compiler that built it.
"""

import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(command, **options):
    """The command's result, its output captured; it reads `input=` or nothing."""
    if "input" not in options:
        options["stdin"] = subprocess.DEVNULL
    return subprocess.run(command, capture_output=True, text=True, **options)


class Toolchain:
    def __init__(self, name, rustc, cargo, sysroot=None):
        self.name, self.rustc, self.cargo, self.sysroot = name, rustc, cargo, sysroot
        self.version = run([rustc, "--version"]).stdout.strip()
        self.target = os.path.join(ROOT, "target", "hosts", name)

    def tool(self, name):
        """A binary of the toolchain's own (clippy-driver, ...), or None."""
        path = self.sysroot and os.path.join(self.sysroot, "bin", name)
        return path if path and os.access(path, os.X_OK) else None

    def editions(self):
        """The editions that this rustc knows, oldest first."""
        # Printing the crate's name checks the edition and writes no file.
        return [edition for edition in ("2015", "2018", "2021", "2024")
                if run([self.rustc, "--edition", edition, "--crate-name", "probe", "--print", "crate-name", "-"],
                       input="").returncode == 0]


def find(only=()):
    """(the toolchains found, a line for each one missing), restricted to the names in `only`."""
    found, missing = [], []
    for name in ("stable", "nightly"):
        which = shutil.which("rustup") and run(["rustup", "which", "--toolchain", name, "rustc"])
        if not which or which.returncode != 0:
            missing.append("rustc {}: no rustup toolchain {}".format(name, name))
            continue
        rustc = which.stdout.strip()
        sysroot = os.path.dirname(os.path.dirname(rustc))
        found.append(Toolchain(name, rustc, os.path.join(sysroot, "bin", "cargo"), sysroot))
    if os.access("/usr/bin/rustc", os.X_OK) and os.access("/usr/bin/cargo", os.X_OK):
        found.append(Toolchain("debian", "/usr/bin/rustc", "/usr/bin/cargo"))
    else:
        missing.append("rustc debian: no /usr/bin/rustc and /usr/bin/cargo (apt-get install rustc cargo)")
    if only:
        found = [toolchain for toolchain in found if toolchain.name in only]
    return found, missing


def e2e_cases(toolchain, edition=None):
    """(cases passed, cases, report of the failures) of tests/e2e/run.py --errors-only on
    `toolchain`, with `edition` for the cases that name none."""
    command = [sys.executable, os.path.join(ROOT, "tests", "e2e", "run.py"), "--errors-only",
               "--rustc", toolchain.rustc, "--cargo", toolchain.cargo, "--target-dir", toolchain.target]
    done = run(command + (["--edition", edition] if edition else []))
    match = re.search(r"^(\d+) cases, (\d+) failed$", done.stdout, re.M)
    if done.returncode not in (0, 1) or not match:
        return 0, 0, done.stdout + done.stderr
    cases, failed = int(match.group(1)), int(match.group(2))
    report = "\n".join(line for line in done.stdout.splitlines() if not line.startswith("ok "))
    return cases - failed, cases, report
