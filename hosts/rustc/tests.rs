//! The shim against the C++ side: the operation table in the order and with
//! the parameter types of host_ops.def, its numbers, and its types laid out as
//! the library lays them out; the macro declarations in the order, kinds,
//! names and documentation of the C++ registry. (The shim's operations have
//! tests of their own, in the shim.)

use kestrelon_macro_shim::testing::{shim_layout, SIGNATURES};

kestrelon_macro_shim::test_entries!(LIBRARY);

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
fn numbers_and_structs_are_the_library_s() {
    let (shim, library) = (shim_layout(), LIBRARY.layout());
    let names: Vec<&str> = shim.iter().map(|(name, _)| name.as_str()).collect();
    assert_eq!(shim.len(), library.len(), "kst_layout's values, of which the shim has {:?}", names);
    for ((name, value), library_value) in shim.iter().zip(library) {
        assert_eq!(*value, library_value, "{}", name);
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
    let registry = LIBRARY.registry();
    let declared = declarations();
    assert_eq!(declared.len(), registry.len());
    for (index, ((kind, name, docs), entry)) in declared.iter().zip(&registry).enumerate() {
        assert_eq!((*kind, name, docs), (entry.kind, &entry.name, &entry.docs), "macro {}", index);
        assert!(entry.helpers.is_empty(), "{} declares no helper attributes", name);
    }
}
