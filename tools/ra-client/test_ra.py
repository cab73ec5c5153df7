#!/usr/bin/env python3
"""Expands the three macros through rust-analyzer's proc-macro server and checks each output.

Each output is printed as a canonical dump and compared, with rustc's spacing (see
`rustc_spacing`), with the expected dump: by default the tokens of the hand-written Rust text
below; with --expected-cmd, the stdout of that command, in which {macro}, {attr} and {item}
stand for the macro's name and files holding the attribute's arguments and the item as Rust
source (the attribute file is empty for the derive).

    python3 tools/ra-client/test_ra.py [--sysroot DIR] [--dylib SO] [--expected-cmd CMD]

Exits 0 with a "skipped: ..." line when the toolchain has no proc-macro server.
"""

import argparse
import difflib
import os
import shlex
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the work tree free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ra_client as ra  # noqa: E402

MACROS = [("main", "Attr"), ("test", "Attr"), ("CapabilityTrait", "CustomDerive")]

MOVER = ("pub struct Mover { pub update: fn(node: HandleUntyped, dt: f32), "
         "pub size: fn(node: HandleUntyped) -> f32 }")

# (case, macro, attribute arguments or None for the derive, item, expected Rust text,
#  how it fails: None, or "compile_error" for an error reported in the output tokens)
CASES = [
    ("main", "main", '"Hello"', "async fn main() {}", """
        fn main() { kestrelon::Window::new("Hello", amain()); }
        async fn amain() {}
     """, None),
    ("test", "test", "", "async fn opens_window() {}", """
        #[test]
        fn opens_window() {
            let _lock = unsafe {
                let mutex = kestrelon::test::ONCE.call_once(|| {
                    kestrelon::test::MUTEX = Some(std::sync::Mutex::new(()));
                });
                kestrelon::test::MUTEX.as_mut().unwrap().lock()
            };
            kestrelon::Window::new("test", opens_window_async());
        }
        async fn opens_window_async() {}
     """, None),
    ("derive", "CapabilityTrait", None, MOVER, """
        pub trait MoverTrait {
            fn update(&self, dt: f32) -> ();
            fn size(&self) -> f32;
        }
        impl MoverTrait for NodeWith<Mover> {
            fn update(&self, dt: f32) -> () { (self.capability.update)(self.node, dt) }
            fn size(&self) -> f32 { (self.capability.size)(self.node) }
        }
     """, None),
    ("main on a plain fn", "main", '"Hello"', "fn start() {}", """
        compile_error!("[kestrelon::main] expected `async`, found `fn`");
     """, "compile_error"),
]


def expected_dump(args, macro, attr, item, text):
    if args.expected_cmd is None:
        return ra.format_dump(ra.rustc_spacing(ra.tokenize(text, args.dump_tool)))
    with tempfile.TemporaryDirectory() as tmp:
        files = {"macro": macro, "attr": os.path.join(tmp, "attr.rs"), "item": os.path.join(tmp, "item.rs")}
        for key, source in (("attr", attr or ""), ("item", item)):
            with open(files[key], "w", encoding="utf-8") as f:
                f.write(source + "\n")
        command = [word.format(**files) for word in shlex.split(args.expected_cmd)]
        done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{args.expected_cmd} failed: {done.stderr.strip()}")
    return ra.format_dump(ra.rustc_spacing(ra.parse_dump(done.stdout)))


def main():
    parser = argparse.ArgumentParser(description="expand the macros through rust-analyzer's server")
    parser.add_argument("--sysroot", help="toolchain sysroot (default: rustc --print sysroot)")
    parser.add_argument("--dylib", help="kestrelon_macro dylib (default: build it with that toolchain)")
    parser.add_argument("--dump-tool", help="tokenizer for the expected texts (default: kestrelon-expand "
                                            "when built, else ra_client's own)")
    parser.add_argument("--expected-cmd", help="command printing the expected dump of a case")
    args = parser.parse_args()

    binary = ra.server_binary(args.sysroot)
    if not os.access(binary, os.X_OK):
        print(f"skipped: no proc-macro server at {binary}")
        return 0
    dylib = args.dylib or ra.build_dylib(args.sysroot)
    passed = failed = 0

    def check(case, ok, detail=""):
        nonlocal passed, failed
        print(f"{'ok' if ok else 'FAIL'}: {case}{detail}\n")
        passed, failed = passed + ok, failed + (not ok)

    with ra.ProcMacroServer(args.sysroot) as server:
        print(f"server {binary}, API version {server.version}\ndylib {dylib}\n")
        macros = server.list_macros(dylib)
        print("\n".join(f"{name} {kind}" for name, kind in macros))
        check("list macros", macros == MACROS, "" if macros == MACROS else f": expected {MACROS}")

        for case, macro, attr, item, text, failure in CASES:
            attr_trees = None if attr is None else ra.tokenize(attr, args.dump_tool)
            expansion = server.expand(dylib, macro, ra.tokenize(item, args.dump_tool), attr_trees)
            if expansion.server_error is not None:
                check(case, False, f": server error: {expansion.server_error}")
                continue
            print(f"== {case}\n{ra.format_dump(expansion.trees)}", end="")
            want = expected_dump(args, macro, attr, item, text)
            got = ra.format_dump(ra.rustc_spacing(expansion.trees))
            diff = "".join(difflib.unified_diff(want.splitlines(True), got.splitlines(True), "expected", "got"))
            how = expansion.failure()
            detail = f" ({how[0]}: {how[1]})" if how else ""
            if (how and how[0]) != failure:
                detail += f"\nexpected it to fail by {failure}" if failure else "\nexpected it to succeed"
            check(case, not diff and (how and how[0]) == failure, detail + (f"\n{diff}" if diff else ""))

    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
