#!/usr/bin/env python3
"""A client of rust-analyzer's proc-macro server, to expand our macros the way an IDE does.

The server protocol, as the server of Rust 1.95 (and the nightly 1.97) speaks it
---------------------------------------------------------------------------------
* Binary: `<sysroot>/libexec/rust-analyzer-proc-macro-srv`. It exits with 122 unless
  RUST_ANALYZER_INTERNALS_DO_NOT_USE is set (any value). `--version` prints its version;
  `--format json-legacy` (the default) or `--format bidirectional-postcard-prototype`.
* json-legacy: one JSON object per line on stdin, one reply line per request on stdout.
  A request the server cannot decode (unknown variant, missing field, bad index) makes it
  print the error on stderr and exit: there is no error reply for those.
* {"ApiVersionCheck":{}}                  -> {"ApiVersionCheck":6}
* {"SetConfig":{"span_mode":"Id"}}        -> echoes the config; "RustAnalyzer" is the other
  mode. In "Id" mode (the default) a span is one u32 id. In "RustAnalyzer" mode a span is an
  index into the request's "span_data_table" (5 u32 per span) and ExpandMacro answers
  {"ExpandMacroExtended":{"Ok":{"tree":FLAT,"span_data_table":[...]}}}. We use "Id".
* {"ListMacros":{"dylib_path":P}}         -> {"ListMacros":{"Ok":[[name,kind],...]}} with kind
  "Attr", "CustomDerive" or "FuncLike"; or {"ListMacros":{"Err":"Cannot create expander ..."}}.
  A dylib built by another rustc is refused ("mismatched ABI expected: `rustc 1.97...`").
* {"ExpandMacro":{"lib":P, "env":[[k,v],...], "current_dir":null|DIR, "macro_name":NAME,
  "macro_body":FLAT, "attributes":null|FLAT,
  "has_global_spans":{"def_site":S,"call_site":S,"mixed_site":S}, "span_data_table":[]}}
  (the last two may be left out; output tokens get the call-site span)
  -> {"ExpandMacro":{"Ok":FLAT}}, or {"ExpandMacro":{"Err":MESSAGE}} when the dylib does not
  load, has no such macro ("proc-macro `x` is missing") or the macro panics (the panic
  message). Our macros report bad input in the output instead: `compile_error!("...");`.
* FLAT, one token stream: integer arrays of fixed-size records plus a string table,
  {"subtree":[...],"literal":[...],"punct":[...],"ident":[...],"token_tree":[...],"text":[...]}
    subtree    5 u32: open span, close span, delimiter (0 none, 1 (), 2 {}, 3 []),
               first and end index of its children in token_tree
    literal    4 u32: span, text index, kind, suffix text index or 0xFFFFFFFF.
               Kinds: 0 error, 1 byte, 2 char, 3 integer, 4 float, 5 str, 6 raw str,
               7 byte str, 8 raw byte str, 9 C str, 10 raw C str; for raw kinds the number
               of `#` is in bits 8..15. The text is the source between the quotes.
    punct      3 u32: span, char code, spacing (0 alone, 1 joint; other values rejected)
    ident      3 u32: span, text index (without `r#`), is_raw
    token_tree one u32 per child: index << 2 | tag (0 subtree, 1 literal, 2 punct, 3 ident)
  Record 0 of subtree is the root, a delimiter-none group around the whole stream; every
  subtree's index is larger than its parent's (the server writes them breadth first).

Token trees here are the canonical dump of `kestrelon-expand tokens`: one line per tree,
depth first, two spaces of indent per group level: `ident NAME` (`ident r#NAME`),
`punct C alone|joint`, `literal TEXT` (a literal with a line break goes on over the next lines),
`group ()`, `group []`, `group {}`, `group none`.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from typing import List, Optional, Tuple

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
DUMP_TOOL = os.path.join(REPO, "build", "dev", "kestrelon-expand")
SERVER_NAME = "rust-analyzer-proc-macro-srv"
API_VERSION = 6


# ---------------------------------------------------------------- token trees

@dataclass
class Tree:
    kind: str                   # "ident", "punct", "literal" or "group"
    text: str                   # ident with any `r#`, punct char, literal source, group delimiter
    joint: bool = False         # punct only
    children: List["Tree"] = field(default_factory=list)  # group only


DELIMITERS = ["none", "()", "{}", "[]"]  # index = the server's delimiter code


def literal_complete(text: str) -> bool:
    """Whether a literal's text has its closing quote: a dump line holds a literal
    with a line break only up to the break, and the lines after it continue it."""
    try:
        split_literal(text)
    except ValueError as error:
        return "unterminated" not in str(error)
    return True


def parse_dump(dump: str) -> List[Tree]:
    """Trees of a canonical dump; raises ValueError on a malformed line."""
    roots: List[Tree] = []
    stack: List[List[Tree]] = [roots]  # stack[d] receives the trees of depth d
    lines = dump.split("\n")
    number = 0
    while number < len(lines):
        line = lines[number]
        number += 1
        if not line.strip():
            continue
        body = line.lstrip(" ")
        depth, odd = divmod(len(line) - len(body), 2)
        if odd or depth >= len(stack):
            raise ValueError(f"dump line {number}: bad indent: {line!r}")
        del stack[depth + 1:]
        kind, _, rest = body.partition(" ")
        if kind == "ident" and rest:
            tree = Tree("ident", rest)
        elif kind == "punct" and len(rest.split(" ")) == 2 and rest.split(" ")[1] in ("alone", "joint"):
            ch, spacing = rest.split(" ")
            tree = Tree("punct", ch, joint=spacing == "joint")
        elif kind == "literal" and rest:
            while not literal_complete(rest) and number < len(lines):
                rest += "\n" + lines[number]
                number += 1
            tree = Tree("literal", rest)
        elif kind == "group" and rest in DELIMITERS:
            tree = Tree("group", rest)
            stack.append(tree.children)
        else:
            raise ValueError(f"dump line {number}: not a token tree: {line!r}")
        stack[depth].append(tree)
    return roots


def format_dump(trees: List[Tree], depth: int = 0) -> str:
    out = []
    for tree in trees:
        pad = "  " * depth
        if tree.kind == "punct":
            out.append(f"{pad}punct {tree.text} {'joint' if tree.joint else 'alone'}\n")
        else:
            out.append(f"{pad}{tree.kind} {tree.text}\n")
        if tree.kind == "group":
            out.append(format_dump(tree.children, depth + 1))
    return "".join(out)


def rustc_spacing(trees: List[Tree]) -> List[Tree]:
    """The trees with rustc's spacing. Both compilers mark a punct joint when the next char
    is adjacent, but rustc only when that char is a punct char (or the punct is a lifetime's
    `'`), while this server's parser also joins a punct to an adjacent delimiter (`#[`,
    `f32;}`, `>>)`) and to a lifetime (`<'a`), which rustc lexes as one token. Spacing that
    is not followed by a punct means nothing to a parser, so this drops it, and expansions
    from both compilers compare as equal dumps."""
    out = []
    for i, tree in enumerate(trees):
        if tree.kind == "group":
            tree = Tree("group", tree.text, children=rustc_spacing(tree.children))
        elif tree.kind == "punct" and tree.joint and tree.text != "'":
            following = trees[i + 1] if i + 1 < len(trees) else None
            next_is_punct = following is not None and following.kind == "punct" and following.text != "'"
            tree = Tree("punct", tree.text, joint=next_is_punct)
        out.append(tree)
    return out


# ------------------------------------------------------------------ literals

STR = 5  # the kind of a plain string literal
QUOTED_KINDS = {"b'": 1, "'": 2, '"': 5, 'b"': 7, 'c"': 9}   # prefix with its quote -> kind
RAW_KINDS = {"r": 6, "br": 8, "cr": 10}
NUMBER = re.compile(r"0[xob][0-9a-fA-F_]*|[0-9][0-9_]*(?:\.(?![.a-zA-Z_])[0-9_]*)?(?:[eE][+-]?[0-9_]+)?")
SUFFIX = re.compile(r"[^\W\d]\w*")


def split_literal(text: str) -> Tuple[int, str, Optional[str]]:
    """(kind, text between the quotes or the number, suffix) of a literal's source."""
    m = re.match(r'(r|br|cr)(#*)"', text)
    if m:
        hashes = m.group(2)
        end = text.rfind('"' + hashes)
        if end < m.end():
            raise ValueError(f"unterminated raw literal {text!r}")
        rest = text[end + 1 + len(hashes):]
        return RAW_KINDS[m.group(1)] | len(hashes) << 8, text[m.end():end], rest or None
    for prefix, kind in QUOTED_KINDS.items():
        if text.startswith(prefix):
            quote, i = prefix[-1], len(prefix)
            while i < len(text) and text[i] != quote:
                i += 2 if text[i] == "\\" else 1
            if i >= len(text):
                raise ValueError(f"unterminated literal {text!r}")
            return kind, text[len(prefix):i], text[i + 1:] or None
    sign = "-" if text.startswith("-") else ""
    m = NUMBER.match(text, len(sign))
    suffix = text[m.end():] if m else ""
    if not m or m.end() == len(sign) or suffix and not SUFFIX.fullmatch(suffix):
        raise ValueError(f"not a literal: {text!r}")
    number = m.group(0)
    is_float = not number.startswith(("0x", "0o", "0b")) and any(c in number for c in ".eE")
    return 4 if is_float else 3, sign + number, suffix or None


def join_literal(kind: int, text: str, suffix: Optional[str]) -> str:
    """The source of a literal from the server's (kind, text, suffix)."""
    base, hashes = kind & 0xFF, "#" * (kind >> 8)
    raw_prefix = {v: k for k, v in RAW_KINDS.items()}
    quoted_prefix = {v: k for k, v in QUOTED_KINDS.items()}
    if base in raw_prefix:
        source = f'{raw_prefix[base]}{hashes}"{text}"{hashes}'
    elif base in quoted_prefix:
        source = f"{quoted_prefix[base]}{text}{quoted_prefix[base][-1]}"
    elif base in (0, 3, 4):
        source = text
    else:
        raise ValueError(f"unknown literal kind {kind}")
    return source + (suffix or "")


def unescape_str(text: str) -> str:
    """The value of a Rust string literal's contents (between the quotes)."""
    simple = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", "0": "\0", "'": "'", '"': '"'}

    def one(m: "re.Match[str]") -> str:
        esc = m.group(1)
        if esc in simple:
            return simple[esc]
        if esc.startswith("x"):
            return chr(int(esc[1:], 16))
        if esc.startswith("u"):
            return chr(int(esc[2:-1].replace("_", ""), 16))
        return ""  # backslash-newline: the line break and leading blanks are dropped

    return re.sub(r"\\(x[0-9a-fA-F]{2}|u\{[0-9a-fA-F_]+\}|\n\s*|.)", one, text, flags=re.S)


# -------------------------------------------------------------- flat encoding

def encode_flat(trees: List[Tree], span: int = 0) -> dict:
    """The server's flat form of a token stream, every token with span `span`."""
    flat = {k: [] for k in ("subtree", "literal", "punct", "ident", "token_tree", "text")}
    texts: dict = {}

    def text_index(s: str) -> int:
        if s not in texts:
            texts[s] = len(flat["text"])
            flat["text"].append(s)
        return texts[s]

    # Breadth first, so that each group's children take one run of token_tree and every
    # subtree's index is larger than its parent's.
    queue = [("none", trees)]
    flat["subtree"] += [span, span, 0, 0, 0]
    head = 0
    while head < len(queue):
        _, children = queue[head]
        start = len(flat["token_tree"])
        flat["subtree"][head * 5 + 3:head * 5 + 5] = [start, start + len(children)]
        for tree in children:
            if tree.kind == "group":
                index, tag = len(queue), 0
                queue.append((tree.text, tree.children))
                flat["subtree"] += [span, span, DELIMITERS.index(tree.text), 0, 0]
            elif tree.kind == "literal":
                kind, body, suffix = split_literal(tree.text)
                index, tag = len(flat["literal"]) // 4, 1
                flat["literal"] += [span, text_index(body), kind,
                                    0xFFFFFFFF if suffix is None else text_index(suffix)]
            elif tree.kind == "punct":
                index, tag = len(flat["punct"]) // 3, 2
                flat["punct"] += [span, ord(tree.text), int(tree.joint)]
            else:
                raw = tree.text.startswith("r#")
                index, tag = len(flat["ident"]) // 3, 3
                flat["ident"] += [span, text_index(tree.text[2:] if raw else tree.text), int(raw)]
            flat["token_tree"].append(index << 2 | tag)
        head += 1
    return flat


def decode_flat(flat: dict) -> List[Tree]:
    """The trees of the server's flat form, without the root's delimiter-none group."""
    subtree, literal, punct, ident = (flat[k] for k in ("subtree", "literal", "punct", "ident"))
    text, token_tree = flat["text"], flat["token_tree"]

    def leaf(entry: int) -> Tree:
        index, tag = entry >> 2, entry & 3
        if tag == 0:
            return group(index)
        if tag == 1:
            _, body, kind, suffix = literal[index * 4:index * 4 + 4]
            return Tree("literal", join_literal(kind, text[body], None if suffix == 0xFFFFFFFF else text[suffix]))
        if tag == 2:
            _, ch, spacing = punct[index * 3:index * 3 + 3]
            return Tree("punct", chr(ch), joint=spacing == 1)
        _, name, raw = ident[index * 3:index * 3 + 3]
        return Tree("ident", ("r#" if raw else "") + text[name])

    def group(index: int) -> Tree:
        _, _, delimiter, start, end = subtree[index * 5:index * 5 + 5]
        return Tree("group", DELIMITERS[delimiter], children=[leaf(e) for e in token_tree[start:end]])

    root = group(0)
    return root.children if root.text == "none" else [root]


# ----------------------------------------------------------------- tokenizing

PUNCT_CHARS = set("=<>!~+-*/%^&|@.,;:#$?'")
OPEN, CLOSE = {"(": "()", "[": "[]", "{": "{}"}, {")": "()", "]": "[]", "}": "{}"}
IDENT = re.compile(r"(?:r#)?[^\W\d]\w*")
QUOTED = re.compile(r"""(?:br|cr|r)(\#*)".*?"\1|(?:b|c)?"(?:\\.|[^"\\])*"|b?'(?:\\(?:x[0-9a-fA-F]{2}|u\{[^}]*\}|.)|[^\\'])'""", re.S)


def tokenize_fallback(source: str) -> List[Tree]:
    """A small Rust tokenizer for test inputs, used while the repository's dump tool is not
    built: comments, idents, lifetimes, literals, puncts and groups, a punct joint exactly
    when the next char is a punct char. Doc comments and shebangs are not handled."""
    stack: List[Tree] = [Tree("group", "none")]
    i = 0
    while i < len(source):
        c = source[i]
        literal = QUOTED.match(source, i) or NUMBER.match(source, i)
        if c.isspace():
            i += 1
        elif source.startswith("//", i):
            end = source.find("\n", i)
            i = len(source) if end < 0 else end
        elif source.startswith("/*", i):
            depth, i = 1, i + 2
            while depth:
                if i >= len(source):
                    raise ValueError("unterminated block comment")
                step = source[i:i + 2]
                depth += {"/*": 1, "*/": -1}.get(step, 0)
                i += 2 if step in ("/*", "*/") else 1
        elif c in OPEN:
            stack[-1].children.append(Tree("group", OPEN[c]))
            stack.append(stack[-1].children[-1])
            i += 1
        elif c in CLOSE:
            if len(stack) == 1 or stack[-1].text != CLOSE[c]:
                raise ValueError(f"unexpected `{c}` at offset {i}")
            stack.pop()
            i += 1
        elif literal:
            suffix = SUFFIX.match(source, literal.end())
            end = suffix.end() if suffix else literal.end()
            stack[-1].children.append(Tree("literal", source[i:end]))
            i = end
        elif ident := IDENT.match(source, i):
            stack[-1].children.append(Tree("ident", ident.group(0)))
            i = ident.end()
        elif c in PUNCT_CHARS:  # as in rustc, a lifetime's `'` is joint to the name after it
            joint = c == "'" or source[i + 1:i + 2] in PUNCT_CHARS
            stack[-1].children.append(Tree("punct", c, joint=joint))
            i += 1
        else:
            raise ValueError(f"unexpected character {c!r} at offset {i}")
    if len(stack) != 1:
        raise ValueError(f"unclosed `{stack[-1].text[0]}`")
    return stack[0].children


def tokenize(source: str, dump_tool: Optional[str] = None) -> List[Tree]:
    """Trees of Rust source text: through `kestrelon-expand tokens -` when that tool is
    built (or given), else through the small tokenizer above."""
    tool = dump_tool or (DUMP_TOOL if os.access(DUMP_TOOL, os.X_OK) else None)
    if tool is None:
        return tokenize_fallback(source)
    done = subprocess.run([tool, "tokens", "-"], input=source, capture_output=True, text=True)
    if done.returncode != 0:
        raise ValueError(f"{tool} tokens failed: {done.stderr.strip()}")
    return parse_dump(done.stdout)


# --------------------------------------------------------------------- server

def server_binary(sysroot: Optional[str] = None) -> str:
    """The server binary of `sysroot` (default: `rustc --print sysroot`), existing or not."""
    if sysroot is None:
        sysroot = subprocess.run(["rustc", "--print", "sysroot"], capture_output=True,
                                 text=True, check=True).stdout.strip()
    return os.path.join(sysroot, "libexec", SERVER_NAME)


@dataclass
class Expansion:
    trees: Optional[List[Tree]] = None    # the output, when the server expanded the macro
    server_error: Optional[str] = None    # the server's Err reply, when it did not

    @property
    def compile_error(self) -> Optional[str]:
        """The message of a top-level `compile_error!("...")` (any path before it) in the output."""
        trees = self.trees or []
        for a, b, c in zip(trees, trees[1:], trees[2:]):
            if (a.kind, a.text, b.kind, b.text, c.kind) == ("ident", "compile_error", "punct", "!", "group") \
                    and len(c.children) == 1 and c.children[0].kind == "literal":
                kind, body, _ = split_literal(c.children[0].text)
                return unescape_str(body) if kind == STR else body
        return None

    def failure(self) -> Optional[Tuple[str, str]]:
        """("server", message), ("compile_error", message) or None for a successful expansion."""
        if self.server_error is not None:
            return "server", self.server_error
        message = self.compile_error
        return None if message is None else ("compile_error", message)


class ServerError(RuntimeError):
    """The server died or answered something this client does not understand."""


class ProcMacroServer:
    def __init__(self, sysroot: Optional[str] = None, binary: Optional[str] = None):
        self.binary = binary or server_binary(sysroot)
        env = dict(os.environ, RUST_ANALYZER_INTERNALS_DO_NOT_USE="this is unstable")
        # A file, not a pipe, takes the server's stderr: macros may print there, and a full
        # pipe nobody reads would stall the server.
        self.stderr = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen([self.binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.stderr, env=env, text=True)
        self.version = self.request("ApiVersionCheck", {})
        if self.version != API_VERSION:
            self.close()
            raise ServerError(f"{self.binary} speaks API version {self.version}; this client knows the "
                              f"flat encoding of version {API_VERSION} only")
        self.request("SetConfig", {"span_mode": "Id"})

    def request(self, name: str, body: dict):
        line = json.dumps({name: body})
        try:
            self.process.stdin.write(line + "\n")
            self.process.stdin.flush()
            reply = self.process.stdout.readline()
        except BrokenPipeError:
            reply = ""
        if not reply:
            self.process.wait()
            self.stderr.seek(0)
            raise ServerError(f"server exited ({self.process.returncode}) on {line[:200]}: "
                              f"{self.stderr.read().strip()}")
        answer = json.loads(reply)
        if name not in answer:
            raise ServerError(f"unexpected reply to {name}: {reply.strip()}")
        return answer[name]

    def list_macros(self, dylib: str) -> List[Tuple[str, str]]:
        reply = self.request("ListMacros", {"dylib_path": dylib})
        if "Err" in reply:
            raise ServerError(reply["Err"])
        return [(name, kind) for name, kind in reply["Ok"]]

    def expand(self, dylib: str, macro_name: str, item: List[Tree], attr: Optional[List[Tree]] = None,
               env: Optional[dict] = None, current_dir: Optional[str] = None) -> Expansion:
        reply = self.request("ExpandMacro", {
            "lib": dylib,
            "env": sorted((env or {}).items()),
            "current_dir": current_dir,
            "macro_name": macro_name,
            "macro_body": encode_flat(item),
            "attributes": None if attr is None else encode_flat(attr),
            "has_global_spans": {"def_site": 0, "call_site": 0, "mixed_site": 0},
            "span_data_table": [],
        })
        if "Err" in reply:
            return Expansion(server_error=str(reply["Err"]))
        return Expansion(trees=decode_flat(reply["Ok"]))

    def close(self):
        try:
            self.process.stdin.close()  # the server exits at the end of its input
        except BrokenPipeError:
            pass
        self.process.wait()
        self.process.stdout.close()
        self.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def build_dylib(sysroot: Optional[str] = None, repo: str = REPO) -> str:
    """Builds kestrelon_macro with the cargo and rustc of `sysroot` (default: those on PATH),
    since the server loads only dylibs of its own compiler, and returns the dylib.
    CARGO_TARGET_DIR is honoured."""
    cargo, env = "cargo", dict(os.environ)
    if sysroot is not None:
        cargo, env["RUSTC"] = os.path.join(sysroot, "bin", "cargo"), os.path.join(sysroot, "bin", "rustc")
    done = subprocess.run([cargo, "build", "-p", "kestrelon_macro", "--message-format=json"],
                          cwd=repo, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"cargo build -p kestrelon_macro failed:\n{done.stderr[-3000:]}")
    for line in done.stdout.splitlines():
        message = json.loads(line) if line.startswith("{") else {}
        if message.get("reason") == "compiler-artifact" and message["target"]["name"] == "kestrelon_macro" \
                and "proc-macro" in message["target"]["kind"]:
            return next(f for f in message["filenames"] if f.endswith(".so"))
    raise RuntimeError("cargo reported no kestrelon_macro dylib")


# ------------------------------------------------------------------------ CLI

def read_trees(path: str, rust: bool, dump_tool: Optional[str]) -> List[Tree]:
    text = sys.stdin.read() if path == "-" else open(path, encoding="utf-8").read()
    return tokenize(text, dump_tool) if rust else parse_dump(text)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sysroot", help="toolchain sysroot (default: rustc --print sysroot)")
    parser.add_argument("--dylib", help="proc-macro dylib (default: build kestrelon_macro)")
    parser.add_argument("--dump-tool", help=f"tokenizer printing canonical dumps (default: {DUMP_TOOL} "
                                            "when built, else the built-in tokenizer)")
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("list", help="print each macro of the dylib as `NAME KIND`")
    tokens = sub.add_parser("tokens", help="print the canonical dump of Rust source text")
    tokens.add_argument("file", help="Rust source, - for stdin")
    expand = sub.add_parser("expand", help="print the canonical dump of one expansion")
    expand.add_argument("macro")
    expand.add_argument("item", help="the item as a canonical dump, - for stdin")
    expand.add_argument("--attr", help="the attribute's arguments as a canonical dump")
    expand.add_argument("--rust", action="store_true", help="item and --attr are Rust source, not dumps")
    expand.add_argument("--rustc-spacing", action="store_true", help="print spacing as rustc would (see rustc_spacing)")
    args = parser.parse_args(argv)

    if args.command == "tokens":
        print(format_dump(read_trees(args.file, True, args.dump_tool)), end="")
        return 0
    try:
        dylib = args.dylib or build_dylib(args.sysroot)
        with ProcMacroServer(args.sysroot) as server:
            if args.command == "list":
                for name, kind in server.list_macros(dylib):
                    print(name, kind)
                return 0
            item = read_trees(args.item, args.rust, args.dump_tool)
            attr = None if args.attr is None else read_trees(args.attr, args.rust, args.dump_tool)
            expansion = server.expand(dylib, args.macro, item, attr)
    except (ServerError, RuntimeError, ValueError, OSError) as error:
        print(f"ra_client: {error}", file=sys.stderr)
        return 1
    if expansion.server_error is not None:
        print(f"ra_client: server error: {expansion.server_error}", file=sys.stderr)
        return 1
    trees = rustc_spacing(expansion.trees) if args.rustc_spacing else expansion.trees
    print(format_dump(trees), end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())
