//! The operations as the library calls them, outside any expansion: what
//! needs the compiler fails there, which is how the shim's backstop shows.
//! Each test calls them as the library does, with the context of its own
//! table and pointers to its own locals, alive across each call.

use super::*;
use crate::Stream;
use proc_macro::TokenStream;
use std::mem::MaybeUninit;
use std::ptr::null;

/// A fresh arena and its table. The arena is reached only through the
/// table's context, as the operations reach it.
struct Table {
    ops: Ops,
}

impl Table {
    fn new() -> Table {
        Table { ops: Ops::new(Box::into_raw(Box::default())) }
    }

    fn ctx(&self) -> *mut c_void {
        self.ops.ctx
    }

    fn arena(&mut self) -> &mut Arena {
        // SAFETY: the context is the table's own arena, freed only by its
        // drop, and no operation runs while the table is borrowed.
        unsafe { &mut *self.ops.ctx.cast::<Arena>() }
    }

    fn error(&mut self) -> String {
        std::mem::take(&mut self.arena().last_error)
    }

    fn failures(&mut self) -> Vec<String> {
        self.arena().failures.iter().map(|(message, _)| message.clone()).collect()
    }

    /// A stream of the arena, made of empty whole streams and no trees,
    /// which needs no compiler: whether it has a whole part.
    fn stream(&mut self, whole: bool) -> u32 {
        let stream = if whole { Stream::whole(TokenStream::new()) } else { Stream::default() };
        self.arena().add_stream(stream)
    }

    fn has_whole_part(&mut self, handle: u32) -> bool {
        let arena = self.arena();
        arena.streams[arena.stream_index(handle).unwrap()].whole.is_some()
    }
}

impl Drop for Table {
    fn drop(&mut self) {
        // SAFETY: the context is the arena that `new` made, used no further.
        drop(unsafe { Box::from_raw(self.ops.ctx.cast::<Arena>()) });
    }
}

fn str(text: &[u8]) -> Str {
    Str { ptr: text.as_ptr(), len: text.len() }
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
        // SAFETY: as the module says.
        let status = unsafe { op::expansion_failed(table.ctx(), str(bytes), 0) };
        assert_eq!(status, OK, "{}", table.error());
        assert_eq!(table.failures(), [kept.to_string()]);
    }
}

#[test]
fn a_panic_of_the_compiler_interface_is_a_failed_operation() {
    // Outside an expansion, proc_macro panics on its first call.
    let mut table = Table::new();
    let mut stream = 0;
    // SAFETY: as the module says.
    assert_eq!(unsafe { op::stream_parse(table.ctx(), str(b"x"), 0, &mut stream) }, FAILED);
    let reason = table.error();
    assert!(reason.starts_with("the compiler's token interface panicked: "), "{}", reason);
    assert!(reason.contains("procedural macro API is used outside of a procedural macro"), "{}", reason);
    // The table goes on working.
    // SAFETY: as the module says.
    assert_eq!(unsafe { op::stream_new(table.ctx(), &mut stream) }, OK);
}

#[test]
fn a_bad_handle_is_a_failed_operation_that_says_which() {
    let mut table = Table::new();
    let stream = table.stream(false);
    let ctx = table.ctx();
    let mut handle = 0;
    let mut text = str(b"");
    let mut count = 0;
    let mut trees = null();
    let mut tree = MaybeUninit::uninit();
    let unknown = [MaybeUninit::<Tree>::zeroed()];
    let mut fails =
        |status: i32, reason: &str| assert_eq!((status, table.error()), (FAILED, reason.to_string()));
    // SAFETY: as the module says.
    unsafe {
        fails(op::stream_trees(ctx, 0, &mut trees, &mut count), "no value has handle 0");
        fails(op::stream_trees(ctx, 99, &mut trees, &mut count), "no value has handle 99");
        fails(op::tree_display(ctx, stream, &mut text), "handle 1 is not a token tree");
        fails(op::group_stream(ctx, stream, &mut handle), "handle 1 is not a token tree");
        fails(op::tree_span(ctx, stream, &mut handle), "handle 1 is not a token tree");
        fails(op::expansion_failed(ctx, str(b"x"), stream), "handle 1 is not a span");
        fails(op::ident_new(ctx, str(b"x"), stream, tree.as_mut_ptr()), "handle 1 is not a span");
        fails(op::stream_parse(ctx, str(b"x"), stream, &mut handle), "handle 1 is not a span");
        fails(op::group_new(ctx, 9, stream, 0, tree.as_mut_ptr()), "9 is not a delimiter");
        fails(op::stream_push_stream(ctx, stream, 7), "no value has handle 7");
        // A tree whose handle is 0: the stream is left as it was.
        fails(op::stream_push_trees(ctx, stream, unknown[0].as_ptr(), 1), "no value has handle 0");
        assert_eq!(op::stream_trees(ctx, stream, &mut trees, &mut count), OK);
    }
    assert_eq!(count, 0);
}

#[test]
fn a_stream_is_split_only_where_its_trees_may_be_referred_to() {
    let mut table = Table::new();
    let ctx = table.ctx();
    let source = table.stream(true);
    // Into an empty stream, the other stream goes as it is, whole part included.
    let empty = table.stream(false);
    // SAFETY: as the module says.
    assert_eq!(unsafe { op::stream_push_stream(ctx, empty, source) }, OK);
    assert!(table.has_whole_part(empty) && table.has_whole_part(source));
    // Into a stream with trees or a whole part, the other's trees are pushed:
    // it is split, and keeps its trees where they are from then on.
    let full = table.stream(true);
    // SAFETY: as the module says.
    assert_eq!(unsafe { op::stream_push_stream(ctx, full, source) }, OK);
    assert!(table.has_whole_part(full) && !table.has_whole_part(source));
    let (mut trees, mut count) = (null(), 0);
    // SAFETY: as the module says.
    assert_eq!(unsafe { op::stream_trees(ctx, full, &mut trees, &mut count) }, OK);
    assert!(!table.has_whole_part(full));
}
