//! The shim against the C++ side: the operation table in the order and with
//! the parameter types of host_ops.def, laid out as the library lays it out;
//! the macro declarations in the order, kinds, names and documentation of the
//! C++ registry. And the shim's own operations, called outside an expansion:
//! what needs the compiler fails there, which is how its backstop shows.

use kestrelon_macro_shim::op;
use kestrelon_macro_shim::testing::{library_layout, registry, shim_layout, MacroInfo, Table};
use kestrelon_macro_shim::SIGNATURES;

extern "C" {
    fn kst_registry_count() -> usize;
    fn kst_registry_get(index: usize) -> *const MacroInfo;
    fn kst_layout(count: *mut usize) -> *const usize;
}

/// The Rust type that stands for each C type of host_ops.def.
const TYPES: &[(&str, &str)] = &[
    ("kst_str", "Str"),
    ("kst_str*", "*mut Str"),
    ("kst_handle", "u32"),
    ("kst_handle*", "*mut u32"),
    ("uint32_t", "u32"),
    ("size_t", "usize"),
    ("size_t*", "*mut usize"),
    ("kst_tree*", "*mut Tree"),
    ("const kst_tree*", "*const Tree"),
    ("const kst_tree**", "*mut *const Tree"),
    ("const kst_template*", "*const Template"),
    ("const kst_fill*", "*const Fill"),
];

#[test]
fn operation_table_follows_host_ops_def() {
    let compact = |text: &str| text.split_whitespace().collect::<String>();
    let mut listed = Vec::new();
    for line in include_str!("../../library/boundary/host_ops.def").lines() {
        let rest = match line.strip_prefix("KST_OP(") {
            Some(rest) => rest,
            None => continue,
        };
        let mut parts = rest.trim_end_matches(')').split(',');
        let name = parts.next().unwrap_or("").trim().to_string();
        let types: Vec<String> = parts
            .map(|parameter| {
                // The type is all but the parameter's name.
                let parameter = parameter.trim();
                let c_type = compact(
                    &parameter[..parameter
                        .rfind(|c: char| !c.is_alphanumeric() && c != '_')
                        .map_or(0, |at| at + 1)],
                );
                let rust = TYPES.iter().find(|(c, _)| compact(c) == c_type);
                rust.map_or(format!("no Rust type for {}", c_type), |(_, rust)| compact(rust))
            })
            .collect();
        listed.push((name, types));
    }
    let declared: Vec<(String, Vec<String>)> = SIGNATURES
        .iter()
        .map(|(name, types)| (name.to_string(), types.iter().map(|ty| compact(ty)).collect()))
        .collect();
    assert_eq!(declared, listed);
}

#[test]
fn structs_are_laid_out_as_the_library_lays_them_out() {
    assert_eq!(shim_layout(), library_layout(kst_layout));
}

/// A declaration of this crate, read from its source: (kind, name, docs).
fn declarations() -> Vec<(&'static str, String, Vec<String>)> {
    let mut found = Vec::new();
    let mut docs = Vec::new();
    let mut kind = None;
    for line in include_str!("lib.rs").lines() {
        let line = line.trim();
        if let Some(doc) = line.strip_prefix("/// ") {
            docs.push(doc.to_string());
        } else if line == "#[proc_macro_attribute]" {
            kind = Some(("attribute", String::new()));
        } else if let Some(rest) = line.strip_prefix("#[proc_macro_derive(") {
            kind = Some(("derive", rest.trim_end_matches(")]").to_string()));
        } else if let (Some(rest), Some((kind_name, derive_name))) =
            (line.strip_prefix("pub fn "), kind.take())
        {
            let function = rest.split('(').next().unwrap_or("").to_string();
            let name = if kind_name == "derive" { derive_name } else { function };
            found.push((kind_name, name, std::mem::take(&mut docs)));
        } else if !line.starts_with("#[") {
            docs.clear();
        }
    }
    found
}

#[test]
fn declarations_follow_the_registry() {
    let registry = registry(kst_registry_count, kst_registry_get);
    let declared = declarations();
    assert_eq!(declared.len(), registry.len());
    for (index, ((kind, name, docs), entry)) in declared.iter().zip(&registry).enumerate() {
        assert_eq!((*kind, name, docs), (entry.kind, &entry.name, &entry.docs), "macro {}", index);
        assert!(entry.helpers.is_empty(), "{} declares no helper attributes", name);
    }
}

#[test]
fn a_failure_message_is_reported_whatever_its_bytes() {
    let cases: &[(&[u8], &str)] = &[
        (b"[kestrelon::main] expected `main`", "[kestrelon::main] expected `main`"),
        (b"bad \xC3 byte", "bad \u{FFFD} byte"),
        (b"", ""),
    ];
    for (bytes, kept) in cases {
        let mut table = Table::new();
        assert_eq!(op::expansion_failed(table.ctx(), Table::str(bytes), 0), 0, "{}", table.error());
        assert_eq!(table.failures(), [kept.to_string()]);
    }
}

#[test]
fn a_panic_of_the_compiler_interface_is_a_failed_operation() {
    // Outside an expansion, proc_macro panics on its first call.
    let mut table = Table::new();
    let mut stream = 0;
    assert_eq!(op::stream_parse(table.ctx(), Table::str(b"x"), 0, &mut stream), 1);
    let reason = table.error();
    assert!(reason.starts_with("the compiler's token interface panicked: "), "{}", reason);
    assert!(reason.contains("procedural macro API is used outside of a procedural macro"), "{}", reason);
    // The table goes on working.
    assert_eq!(op::stream_new(table.ctx(), &mut stream), 0);
}

#[test]
fn a_bad_handle_is_a_failed_operation_that_says_which() {
    let mut table = Table::new();
    let stream = table.stream(false);
    let ctx = table.ctx();
    let mut handle = 0;
    let mut text = Table::str(b"");
    let mut count = 0;
    let mut trees = std::ptr::null();
    let mut tree = std::mem::MaybeUninit::uninit();
    let unknown = [std::mem::MaybeUninit::zeroed()];
    let mut fails = |status: i32, reason: &str| assert_eq!((status, table.error()), (1, reason.to_string()));
    fails(op::stream_trees(ctx, 0, &mut trees, &mut count), "no value has handle 0");
    fails(op::stream_trees(ctx, 99, &mut trees, &mut count), "no value has handle 99");
    fails(op::tree_display(ctx, stream, &mut text), "handle 1 is not a token tree");
    fails(op::group_stream(ctx, stream, &mut handle), "handle 1 is not a token tree");
    fails(op::tree_span(ctx, stream, &mut handle), "handle 1 is not a token tree");
    fails(op::expansion_failed(ctx, Table::str(b"x"), stream), "handle 1 is not a span");
    fails(op::ident_new(ctx, Table::str(b"x"), stream, tree.as_mut_ptr()), "handle 1 is not a span");
    fails(op::stream_parse(ctx, Table::str(b"x"), stream, &mut handle), "handle 1 is not a span");
    fails(op::group_new(ctx, 9, stream, 0, tree.as_mut_ptr()), "9 is not a delimiter");
    fails(op::stream_push_stream(ctx, stream, 7), "no value has handle 7");
    // A tree whose handle is 0: the stream is left as it was.
    fails(op::stream_push_trees(ctx, stream, unknown[0].as_ptr(), 1), "no value has handle 0");
    assert_eq!(op::stream_trees(ctx, stream, &mut trees, &mut count), 0);
    assert_eq!(count, 0);
}

#[test]
fn a_stream_is_split_only_where_its_trees_may_be_referred_to() {
    let mut table = Table::new();
    let ctx = table.ctx();
    let source = table.stream(true);
    // Into an empty stream, the other stream goes as it is, whole part included.
    let empty = table.stream(false);
    assert_eq!(op::stream_push_stream(ctx, empty, source), 0);
    assert!(table.has_whole_part(empty) && table.has_whole_part(source));
    // Into a stream with trees or a whole part, the other's trees are pushed:
    // it is split, and keeps its trees where they are from then on.
    let full = table.stream(true);
    assert_eq!(op::stream_push_stream(ctx, full, source), 0);
    assert!(table.has_whole_part(full) && !table.has_whole_part(source));
    let (mut trees, mut count) = (std::ptr::null(), 0);
    assert_eq!(op::stream_trees(ctx, full, &mut trees, &mut count), 0);
    assert!(!table.has_whole_part(full));
}
