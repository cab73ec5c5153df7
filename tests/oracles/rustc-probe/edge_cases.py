"""Small texts at the edges of Rust's lexical grammar, each compared with rustc
by agree.py --edge-cases (each becomes one file of its own). Whether rustc
accepts or rejects a text is rustc's to say: the list only names the cases."""

CASES = [
    # Identifiers, raw identifiers, prefixes
    "a _ __ _x r#fn r#r r#a#b r#a\"x\" é ﬁ Ⅸ a·b", "e\u0301 \u212b Å",
    "r#_", "r#self", "r#super", "r#crate", "r#Self", "r", "r#", "r#1", "r##x",
    "foo\"bar\"", "k#x", "a#b", "b#x", "br#x", "br", "b", "c", "cr", "c'x'", "r'x'", "a'b",
    "·", "🦀", "a🦀", "r#🦀", "\"x\"🦀", "ℹ", "aℹ",
    # Lifetimes
    "'a 'static '_ 'r#a 'é", "'r#_", "'r#self", "'1", "'1a", "'a#", "'ab#", "'r#", "'r#1",
    "'r#a'", "'a'b", "&'a T", "'", "'a'", "''", "'''", "'\\''", "'\\",
    # Numbers
    "1 1_ 1__ 01 0_0 0. 1u 1_u8 1f32 1.0f64 1.0_f64 1e_5 1e+5 1E-5 1_e5 1e5_ 1e1e1",
    "0x_1 0xffu8 0x1_u8 0b1010u8 0b1f32 0o7 1u8u8 1é 1_é",
    "0..1 1..2 1.e3 2.e 1.foo 1._x 1.0.0 1e5.0 0xe+1 1.0. 1 .5 1.2e-3.foo x.0.1 x.0 .1",
    "0x_", "0b_", "0b", "0o", "0x", "0bx", "0o9", "0b102", "0b1e3", "0x1.0", "0b1.0", "0o1.5",
    "0o7e1", "1e", "1e_", "1.0e", "1.0e+",
    # Characters and bytes
    "'a' '\\n' '\\r' '\\t' '\\\\' '\\0' '\\'' '\"' '\\x7f' '\\u{1F600}' '\\u{000041}' '\\u{1_}'",
    "b'a' b'\\x80' b'\\xff' b'\\''", "'\\x80'", "b'\\u{41}'", "b'é'", "b'ab'", "b''", "b'\t'",
    "'\\u{}'", "'\\u{_1}'", "'\\u{0000041}'", "'\\u41'", "'\\u{41'", "'\\x4'", "'\\xg0'",
    "'\\u{110000}'", "'\\u{FFFFFF}'", "'\\u{dfff}'", "'ab'", "'\t'", "'\n'", "'\r'", "'\\U'",
    "'\\\n'", "'🦀",
    # Strings
    "\"a\" \"\\\"\" \"'\" \"\\x7f\" \"\\0\" \"\\u{10FFFF}\" \"\x00\" \"\u202e\"",
    "\"a\\\n   b\" \"a\\\n\n\n b\" \"\\\n\u00a0x\"", "\"a\r\nb\"", "\"x\\\r\n  y\"",
    "\"a\rb\"", "\"x\\\n \r  y\"", "\"\\q\"", "\"\\u{d800}\"", "\"\\u{110000}\"",
    "\"\\u{12345678}\"", "\"\\x80\"", "\"\\x0\"", "\"\\x\"", "\"\\", "x\"y",
    "\"a\"x \"a\"_x 'a'x r\"a\"x b\"a\"x \"a\"r#x", "\"a\"_",
    # Byte strings, C strings, raw strings
    "b\"a\\xff\" br\"a\" br##\"a\"## b\"\\'\"", "b\"é\"", "br\"é\"", "b\"\\u{0}\"", "b\"x",
    "c\"a\" c\"é\" c\"\\xff\" c\"\\u{1F600}\" cr\"a\" cr#\"é\"#", "c\"\\0\"", "c\"a\\x00\"",
    "c\"\\u{0}\"", "c\"\x00\"", "cr\"\x00\"", "c\"x", "cr\"x",
    "r\"a\" r#\"a\"# r##\"a\"#b\"## r#\"x\"## r\"\\\"", "r\"x", "r#\"x\"", "br\"x", "r\"a\rb\"",
    "r" + "#" * 255 + "\"x\"" + "#" * 255, "r" + "#" * 256 + "\"x\"" + "#" * 256,
    "#\"x\"# ##\"x\"## ##", "#\"x",
    # Comments and doc comments
    "////x\n/***/ /**/ /* /* */ */ // a\rb\n/* a\rb */x",
    "/** */ /*! */ /*!*/ //!x\n/// a\n//!\n///", "/**x*/ /***x*/ /**/x /*!/**/*/ /**/*/",
    "/// a \"q\" é \\ ' x\n/// \ttab\u0301\u200b\u00a0\x00\x7f\u0085\u2028\U000e0001\ufeff",
    "/*! a\n b */", "/// a\r\nx", "/** a\r\n*/", "///a\rb\nx", "/** a\rb*/", "/* a", "/* /* */",
    "/*/", "///\u202ex //\u202ex /*\u202e*/",
    # Punctuation and spacing
    "a::b -> c; &'a x; +/// d\n+ //c\n+/*c*/+ 'b' #\"x\"; ##;", "$x ~@? <<= >>= ..= ... -> => <-",
    "+'a' -//x\n+ .5 #[x] #![y] # ! [z]",
    # Delimiters
    "(", "(]", ")", "{(})", "[", "([{}])",
    # Shebang, byte order mark, line ends, white space
    "#!x\nfoo", "#! [x]", "#!/*c*/[x]", "#!//c\n[x]", "\ufeff#!x\nfoo", "\ufefffoo", "#!",
    "#!\r\nfoo", " #!x", "#!/usr/bin/env x\n#![allow(x)]\nfn", "\ufeff", "---\nfoo\n---\nfn x(){}",
    "a\r\nb", "\u2028x\u0085y\u200ez\u000bw\u000c", "\u00a0", "\u3000", "a\u00a0b", "\x00",
    "// \x00\nx", "/// \x00\nx", "\\", "¤", "\u037e",
    # Printing
    "{x} ({x} { y }{z }) (/// a\nb /** c */ d //! e\n)",
    "[a::b, c ;d,e; x.y . z.0 0.0 1 .2 f (x) let (y) Self (z) r#if (w) if (v) pub (crate) fn (x)"
    " _ (x) async (x) dyn (x) try (x) gen (x) union (x) $ y $y # [z] #[z] &&x]",
    "macro_rules! m {} if !x {} r#if!x f !x",
    "fn long_enough_to_break(parameter_one: u32, parameter_two: u64, parameter_three: i8) ->"
    " Result<(), Error> { let x = { a + b + c + d + e + f + g + h + i + j + k + l + m + n + o }; }",
]
