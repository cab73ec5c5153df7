//! The shim must mirror the C++ side exactly: the operation table in the order
//! of host_ops.def, and the macro declarations in the order, kinds, names and
//! documentation of the C++ registry.

use crate::host::{registry, reported_failure, OP_NAMES};

#[test]
fn operation_table_follows_host_ops_def() {
    let listed: Vec<&str> = include_str!("../host_ops.def")
        .lines()
        .filter_map(|line| line.strip_prefix("KST_OP("))
        .map(|rest| rest.split(',').next().unwrap_or("").trim_end_matches(')'))
        .collect();
    assert_eq!(listed, OP_NAMES);
}

#[test]
fn a_failure_message_is_reported_whatever_its_bytes() {
    let cases: &[(&[u8], &str)] = &[
        (b"[kestrelon::main] expected `main`", "[kestrelon::main] expected `main`"),
        (b"bad \xC3 byte", "bad \u{FFFD} byte"),
        (b"", ""),
    ];
    for (bytes, kept) in cases {
        assert_eq!(reported_failure(bytes).as_deref(), Some(*kept));
    }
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
        } else if let (Some(rest), Some((kind_name, derive_name))) = (line.strip_prefix("pub fn "), kind.take()) {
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
    let registry = registry();
    let declared = declarations();
    assert_eq!(declared.len(), registry.len());
    for (index, ((kind, name, docs), entry)) in declared.iter().zip(&registry).enumerate() {
        assert_eq!((*kind, name, docs), (entry.kind, &entry.name, &entry.docs), "macro {}", index);
        assert!(entry.helpers.is_empty(), "{} declares no helper attributes", name);
    }
    let names: Vec<&str> = registry.iter().map(|entry| entry.name.as_str()).collect();
    assert_eq!(names, ["main", "test", "CapabilityTrait"]);
}
