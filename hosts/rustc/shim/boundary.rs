//! The shim's side of the C boundary (`library/boundary/host_abi.h` and
//! `host_ops.def`): the mirrors of its types and numbers, the operation
//! table, and every use of a raw pointer. Each operation makes the library's
//! arguments into references and slices, runs the arena's method of the same
//! name, and writes its result through the library's out pointer; the calls
//! into the library go through [`Library`]. And the shim's two other unsafe
//! functions: [`leave_to_compiler`], which ends trees undropped, and
//! [`append_within_capacity`], which copies a text into a buffer's room. The
//! rest of the shim is safe Rust over what this module hands it.
//!
//! What makes it sound is what the library promises (host_ops.def): it calls
//! one operation at a time, with the context that [`Library::expand`] put in
//! the table, and an operation's pointers point to live values of its own
//! for the duration of the call: `count` of them for a list, a writable one
//! for an out parameter.

use super::{run, Arena, Outcome};
use proc_macro::TokenTree;
use std::os::raw::c_void;

/// Must equal `KST_ABI_VERSION`.
pub(crate) const ABI_VERSION: u32 = 9;

// The numbers of host_abi.h: statuses, tree kinds, delimiters, spacings,
// template steps.
pub(crate) const OK: i32 = 0;
pub(crate) const FAILED: i32 = 1;
pub(crate) const GROUP: u32 = 1;
pub(crate) const IDENT: u32 = 2;
pub(crate) const PUNCT: u32 = 3;
pub(crate) const LITERAL: u32 = 4;
pub(crate) const PARENTHESIS: u16 = 1;
pub(crate) const BRACE: u16 = 2;
pub(crate) const BRACKET: u16 = 3;
pub(crate) const NONE: u16 = 4;
pub(crate) const ALONE: u16 = 1;
pub(crate) const JOINT: u16 = 2;
pub(crate) const STEP_IDENT: u32 = 1;
pub(crate) const STEP_PUNCT: u32 = 2;
pub(crate) const STEP_PARSED: u32 = 3;
pub(crate) const STEP_HOLE: u32 = 4;
pub(crate) const STEP_OPEN: u32 = 5;
pub(crate) const STEP_CLOSE: u32 = 6;
pub(crate) const STEP_RUN: u32 = 7;

/// `kst_str`: a text of the arena's that the shim hands out, or one that the
/// library hands over, read with [`Str::bytes`].
#[repr(C)]
#[derive(Clone, Copy)]
pub struct Str {
    pub(crate) ptr: *const u8,
    pub(crate) len: usize,
}

impl Str {
    /// The bytes of a text that the library hands over.
    ///
    /// # Safety
    ///
    /// `len` bytes at `ptr` (any pointer if none) stay alive and unchanged for
    /// `'a`, as an operation's text does for the operation.
    #[inline(always)]
    unsafe fn bytes<'a>(self) -> &'a [u8] {
        // SAFETY: the caller's promise.
        unsafe { slice_of(self.ptr, self.len) }
    }
}

/// A tree as the library reads it: `kst_tree`. The library hands back lists
/// of them, of which the shim reads only the handles.
#[repr(C)]
#[derive(Clone, Copy)]
pub struct Tree {
    pub(crate) handle: u32,
    pub(crate) kind: u32,
    pub(crate) text: Str,
    pub(crate) ch: u32,
    pub(crate) spacing: u16,
    pub(crate) delimiter: u16,
}

/// `kst_step`: one step of a template, as [`Template::steps`] gives them.
#[repr(C)]
pub struct Step {
    pub(crate) kind: u32,
    pub(crate) value: u32,
    pub(crate) spacing: u32,
    text: Str,
}

impl Step {
    /// The text of an identifier's step.
    #[inline(always)]
    pub(crate) fn text(&self) -> &[u8] {
        // SAFETY: the step is the library's, borrowed from its template (see
        // `Template`), and its text is alive while it is.
        unsafe { self.text.bytes() }
    }
}

/// `kst_template`. Its pointer fields are this module's, so that no other
/// code makes one: the only templates are the library's, reached by
/// reference for the operation that takes them.
#[repr(C)]
pub struct Template {
    steps: *const Step,
    step_count: usize,
    parsed: *const Tree,
    parsed_count: usize,
}

impl Template {
    #[inline(always)]
    pub(crate) fn steps(&self) -> &[Step] {
        // SAFETY: the template is the library's, borrowed for the operation
        // (see the type): its `step_count` steps are alive for the operation.
        unsafe { slice_of(self.steps, self.step_count) }
    }

    /// The trees that the template's parsed and run steps take, in order.
    #[inline(always)]
    pub(crate) fn parsed(&self) -> &[Tree] {
        // SAFETY: as for the steps.
        unsafe { slice_of(self.parsed, self.parsed_count) }
    }
}

/// `kst_fill`. As with [`Template`], only the library's are ever reached.
#[repr(C)]
pub struct Fill {
    pub(crate) stream: u32,
    pub(crate) take: u32,
    trees: *const Tree,
    count: usize,
}

impl Fill {
    /// The trees of a fill without a stream.
    #[inline(always)]
    pub(crate) fn trees(&self) -> &[Tree] {
        // SAFETY: the fill is the library's, borrowed for the operation (see
        // `Template`): its `count` trees are alive for the operation.
        unsafe { slice_of(self.trees, self.count) }
    }
}

/// The `count` values at `list`.
///
/// # Safety
///
/// Unless `count` is 0, `list` points to `count` values that stay alive and
/// unchanged for `'a`.
#[inline(always)]
unsafe fn slice_of<'a, T>(list: *const T, count: usize) -> &'a [T] {
    if count == 0 {
        // The library may pass no pointer with no values.
        return &[];
    }
    // A reference to the raw slice, which a debug build checks inline for a
    // null or misaligned pointer, as it does every dereference of a raw
    // pointer: `slice::from_raw_parts` makes the same checks through two
    // calls of its own, some 130 instructions per list unoptimised.
    // SAFETY: the caller's promise.
    unsafe { &*std::ptr::slice_from_raw_parts(list, count) }
}

/// Writes a list's start and length through an operation's two out pointers.
///
/// # Safety
///
/// `out` and `count` point to writable values of the library's.
#[inline(always)]
unsafe fn give_list(list: (*const Tree, usize), out: *mut *const Tree, count: *mut usize) {
    // SAFETY: the caller's promise.
    unsafe {
        *out = list.0;
        *count = list.1;
    }
}

/// Ends an operation whose result goes to the library's out pointer `$out`.
macro_rules! finish {
    ($body:block) => {
        $body
    };
    ($body:block, $out:ident) => {
        match $body {
            Ok(value) => {
                // SAFETY: an operation's out pointer points to a writable
                // value of the library's (host_ops.def); the assignment drops
                // nothing there, as no type of an out parameter has drop glue.
                unsafe { *$out = value };
                Ok(())
            }
            Err(error) => Err(error),
        }
    };
}

/// Declares the table and its operations in the order of host_ops.def, each
/// with the parameters of its line; `=> out` names an operation's out
/// parameter, to which the value of its body goes.
macro_rules! operations {
    ($arena:ident; $($name:ident($($arg:ident: $ty:ty),*) $(=> $out:ident)? $body:block)*) => {
        /// `kst_host`, the table that the library calls.
        #[repr(C)]
        pub struct Ops {
            abi_version: u32,
            table_size: u32,
            ctx: *mut c_void,
            $($name: unsafe extern "C" fn(*mut c_void $(, $ty)*) -> i32,)*
        }

        /// Each operation's name and parameter types, as declared here.
        #[cfg(feature = "testing")]
        pub const SIGNATURES: &[(&str, &[&str])] = &[$((stringify!($name), &[$(stringify!($ty)),*])),*];

        impl Ops {
            /// The table over `arena`, which is the context of each operation.
            fn new(arena: *mut Arena) -> Ops {
                Ops {
                    abi_version: ABI_VERSION,
                    table_size: std::mem::size_of::<Ops>() as u32,
                    ctx: arena.cast(),
                    $($name: op::$name,)*
                }
            }

            /// Where each operation is in the table.
            #[cfg(feature = "testing")]
            fn operation_offsets() -> Vec<(String, usize)> {
                let ops = std::mem::MaybeUninit::<Ops>::uninit();
                let base = ops.as_ptr() as usize;
                vec![$((
                    format!("Ops.{}", stringify!($name)),
                    // SAFETY: addr_of! takes the field's address without
                    // reading the uninitialised table.
                    unsafe { std::ptr::addr_of!((*ops.as_ptr()).$name) } as usize - base,
                )),*]
            }
        }

        mod op {
            use super::*;
            $(
                /// The operation of host_ops.def of this name, over the arena
                /// of the call in progress.
                ///
                /// # Safety
                ///
                /// `ctx` is the context of the table, no other operation is
                /// running, and the pointers are as host_ops.def says (see the
                /// module).
                pub(super) unsafe extern "C" fn $name(ctx: *mut c_void $(, $arg: $ty)*) -> i32 {
                    // SAFETY: the context is the arena of the call in
                    // progress, which nothing else reaches while the
                    // operation runs (the caller's promise).
                    let arena = unsafe { &mut *(ctx as *mut Arena) };
                    run(arena, &mut |$arena: &mut Arena| -> Outcome { finish!($body $(, $out)?) })
                }
            )*
        }
    };
}

operations! { arena;
    error_message(out: *mut Str) => out {
        Ok(arena.error_message())
    }
    expansion_failed(message: Str, span: u32) {
        // SAFETY: an operation's text is alive for the operation.
        arena.expansion_failed(unsafe { message.bytes() }, span)
    }
    stream_new(out: *mut u32) => out {
        Ok(arena.stream_new())
    }
    stream_trees(stream: u32, out: *mut *const Tree, count: *mut usize) {
        let list = arena.stream_trees(stream)?;
        // SAFETY: both are out pointers, to writable values of the library's.
        unsafe { give_list(list, out, count) };
        Ok(())
    }
    stream_push_trees(stream: u32, trees: *const Tree, count: usize) {
        // SAFETY: an operation's list is alive for the operation.
        arena.stream_push_trees(stream, unsafe { slice_of(trees, count) })
    }
    stream_push_stream(stream: u32, other: u32) {
        arena.stream_push_stream(stream, other)
    }
    stream_parse(text: Str, span: u32, out: *mut u32) => out {
        // SAFETY: an operation's text is alive for the operation.
        arena.stream_parse(unsafe { text.bytes() }, span)
    }
    stream_fill(stream: u32, shape: *const Template, fills: *const Fill, count: usize) {
        // SAFETY: the template and the list of fills are the library's,
        // alive for the operation, and so is what they point to.
        let (shape, fills) = unsafe { (&*shape, slice_of(fills, count)) };
        arena.stream_fill(stream, shape, fills)
    }
    stream_filled(shape: *const Template, fills: *const Fill, count: usize, out: *mut u32) => out {
        // SAFETY: as for stream_fill.
        let (shape, fills) = unsafe { (&*shape, slice_of(fills, count)) };
        arena.stream_filled(shape, fills)
    }
    trees_display(trees: *const Tree, count: usize, out: *mut Str) => out {
        // SAFETY: an operation's list is alive for the operation.
        arena.trees_display(unsafe { slice_of(trees, count) })
    }
    tree_display(tree: u32, out: *mut Str) => out {
        arena.tree_display(tree)
    }
    tree_debug(tree: u32, out: *mut Str) => out {
        arena.tree_debug(tree)
    }
    tree_span(tree: u32, out: *mut u32) => out {
        arena.tree_span(tree)
    }
    group_stream(group: u32, out: *mut u32) => out {
        arena.group_stream(group)
    }
    group_trees(group: u32, out: *mut *const Tree, count: *mut usize) {
        let list = arena.group_trees(group)?;
        // SAFETY: both are out pointers, to writable values of the library's.
        unsafe { give_list(list, out, count) };
        Ok(())
    }
    group_new(delimiter: u32, stream: u32, span: u32, out: *mut Tree) => out {
        arena.group_new(delimiter, stream, span)
    }
    ident_new(text: Str, span: u32, out: *mut Tree) => out {
        // SAFETY: an operation's text is alive for the operation.
        arena.ident_new(unsafe { text.bytes() }, span)
    }
}

/// Empties `trees` without dropping them, as `mem::forget` of each would, but
/// without a call each, which a debug build pays dearly for (a forgotten
/// `drain(..)` costs as much: some 250 instructions unoptimised).
pub(crate) fn leave_to_compiler(trees: &mut Vec<TokenTree>) {
    // SAFETY: a length of 0 is within any vector's capacity and has no
    // element to be initialised; the trees beyond it are left undropped,
    // which is what forgetting them is.
    unsafe { trees.set_len(0) }
}

/// Appends `bytes` to `buffer`, which must have room for them: as
/// `extend_from_slice` does, but without its layers of generic calls, which
/// cost a debug build some 340 instructions for an identifier's few bytes,
/// and with the cheaper checks of a copy that may overlap (120 instructions
/// against 160).
pub(crate) fn append_within_capacity(buffer: &mut Vec<u8>, bytes: &[u8]) {
    let length = buffer.len();
    assert!(buffer.capacity() - length >= bytes.len(), "a text buffer without room");
    // SAFETY: the buffer has room for the bytes after its `length`
    // initialised ones (checked above), which are initialised once copied.
    unsafe {
        std::ptr::copy(bytes.as_ptr(), buffer.as_mut_ptr().add(length), bytes.len());
        buffer.set_len(length + bytes.len());
    }
}

/// The C++ library's entry points (host_abi.h), as [`library!`](crate::library) declares them.
pub struct Library {
    abi_version: unsafe extern "C" fn() -> u32,
    expand: unsafe extern "C" fn(
        index: usize,
        host: *const Ops,
        inputs: *const u32,
        input_count: usize,
        out: *mut u32,
    ) -> i32,
}

impl Library {
    /// The library's entry points.
    ///
    /// # Safety
    ///
    /// The functions are the library's `kst_abi_version` and `kst_expand`, of
    /// the signatures that host_abi.h gives them.
    pub const unsafe fn new(
        abi_version: unsafe extern "C" fn() -> u32,
        expand: unsafe extern "C" fn(usize, *const Ops, *const u32, usize, *mut u32) -> i32,
    ) -> Library {
        Library { abi_version, expand }
    }

    /// The version of the table that the library speaks.
    pub(crate) fn abi_version(&self) -> u32 {
        // SAFETY: kst_abi_version (`new`'s promise) takes nothing and only
        // returns a constant.
        unsafe { (self.abi_version)() }
    }

    /// Runs the macro at `index` of the library's registry on the streams
    /// `inputs` of `arena`, with the table over `arena`: the status, and the
    /// handle of the output (0: none).
    pub(crate) fn expand(&self, index: usize, arena: &mut Arena, inputs: &[u32]) -> (i32, u32) {
        let ops = Ops::new(arena);
        let mut out = 0;
        // SAFETY: kst_expand (`new`'s promise) reads the inputs' handles and
        // the table, alive for the call, writes `out`, and calls the
        // operations one at a time with the table's context, the arena, which
        // is borrowed for the call and reached by nothing else meanwhile.
        let status = unsafe { (self.expand)(index, &ops, inputs.as_ptr(), inputs.len(), &mut out) };
        (status, out)
    }
}

/// Declares the C++ library's entry points in the crate that links the
/// library, and names them `$name`, a [`Library`]. Declared there, not here:
/// rustc puts a dependency's objects after the archive on the link line, where
/// GNU ld no longer looks in the archive for what they need.
#[macro_export]
macro_rules! library {
    ($name:ident) => {
        extern "C" {
            fn kst_abi_version() -> u32;
            fn kst_expand(
                index: usize,
                host: *const $crate::Ops,
                inputs: *const u32,
                input_count: usize,
                out: *mut u32,
            ) -> i32;
        }
        // SAFETY: the two are the library's entry points, declared as
        // host_abi.h declares them, in the crate whose build links it.
        const $name: $crate::Library = unsafe { $crate::Library::new(kst_abi_version, kst_expand) };
    };
}

/// What the tests of kestrelon_macro, whose test build links the C++ and
/// which turn this feature on, compare with the library: the table's
/// signatures, the mirrors' layout and numbers, and the registry.
#[cfg(feature = "testing")]
pub mod testing {
    use super::*;
    use std::mem::{size_of, MaybeUninit};
    use std::ptr::addr_of;

    pub use super::SIGNATURES;

    // The macro kinds of host_abi.h.
    const ATTRIBUTE: u32 = 1;
    const DERIVE: u32 = 2;

    /// `kst_macro_info`.
    #[repr(C)]
    pub struct MacroInfo {
        kind: u32,
        name: Str,
        helpers: *const Str,
        helper_count: usize,
        docs: *const Str,
        doc_count: usize,
        input_count: usize,
    }

    /// One entry of the C++ registry.
    pub struct RegistryEntry {
        pub kind: &'static str,
        pub name: String,
        pub helpers: Vec<String>,
        pub docs: Vec<String>,
    }

    /// The library's entry points that the tests read, as [`test_entries!`]
    /// declares them.
    pub struct TestEntries {
        registry_count: unsafe extern "C" fn() -> usize,
        registry_get: unsafe extern "C" fn(usize) -> *const MacroInfo,
        layout: unsafe extern "C" fn(*mut usize) -> *const usize,
    }

    impl TestEntries {
        /// The library's entry points that the tests read.
        ///
        /// # Safety
        ///
        /// The functions are the library's `kst_registry_count`,
        /// `kst_registry_get` and `kst_layout`, of the signatures that
        /// host_abi.h gives them.
        pub const unsafe fn new(
            registry_count: unsafe extern "C" fn() -> usize,
            registry_get: unsafe extern "C" fn(usize) -> *const MacroInfo,
            layout: unsafe extern "C" fn(*mut usize) -> *const usize,
        ) -> TestEntries {
            TestEntries { registry_count, registry_get, layout }
        }

        /// The registry, in its order.
        pub fn registry(&self) -> Vec<RegistryEntry> {
            fn text(text: &Str) -> String {
                // SAFETY: the registry's texts are constants of the library.
                String::from_utf8_lossy(unsafe { text.bytes() }).into_owned()
            }
            fn texts(list: &[Str]) -> Vec<String> {
                list.iter().map(text).collect()
            }
            // SAFETY: kst_registry_count (`new`'s promise) only returns a
            // constant.
            let count = unsafe { (self.registry_count)() };
            (0..count)
                .map(|index| {
                    // SAFETY: kst_registry_get gives each index below the
                    // count an entry of the library's constant registry, and
                    // its lists are as long as the entry says.
                    let (info, helpers, docs) = unsafe {
                        let info = &*(self.registry_get)(index);
                        (info, slice_of(info.helpers, info.helper_count), slice_of(info.docs, info.doc_count))
                    };
                    RegistryEntry {
                        kind: match info.kind {
                            ATTRIBUTE => "attribute",
                            DERIVE => "derive",
                            _ => "of no macro kind",
                        },
                        name: text(&info.name),
                        helpers: texts(helpers),
                        docs: texts(docs),
                    }
                })
                .collect()
        }

        /// What `kst_layout` gives: the numbers, sizes and field offsets of
        /// the boundary as the library was compiled.
        pub fn layout(&self) -> Vec<usize> {
            let mut count = 0;
            // SAFETY: kst_layout (`new`'s promise) writes `count` and
            // returns a constant array of the library's of that many.
            unsafe {
                let values = (self.layout)(&mut count);
                slice_of(values, count).to_vec()
            }
        }
    }

    /// Declares the library's entry points that the tests read, and names
    /// them `$name`, a [`TestEntries`] (see [`library!`]).
    #[macro_export]
    macro_rules! test_entries {
        ($name:ident) => {
            extern "C" {
                fn kst_registry_count() -> usize;
                fn kst_registry_get(index: usize) -> *const $crate::testing::MacroInfo;
                fn kst_layout(count: *mut usize) -> *const usize;
            }
            // SAFETY: the three are the library's entry points, declared as
            // host_abi.h declares them, in the crate whose build links it.
            const $name: $crate::testing::TestEntries = unsafe {
                $crate::testing::TestEntries::new(kst_registry_count, kst_registry_get, kst_layout)
            };
        };
    }

    /// The same as [`TestEntries::layout`] of this shim's mirrors, each with
    /// its name, in the order of `kst_layout`.
    pub fn shim_layout() -> Vec<(String, usize)> {
        macro_rules! numbers {
            ($($number:ident),*) => {
                vec![$((stringify!($number).to_string(), $number as usize)),*]
            };
        }
        macro_rules! layout {
            ($type:ty; $($field:ident),*) => {{
                let value = MaybeUninit::<$type>::uninit();
                let base = value.as_ptr() as usize;
                vec![
                    (format!("size of {}", stringify!($type)), size_of::<$type>())
                    $(, (
                        format!("{}.{}", stringify!($type), stringify!($field)),
                        // SAFETY: addr_of! takes the field's address without
                        // reading the uninitialised value.
                        unsafe { addr_of!((*value.as_ptr()).$field) } as usize - base,
                    ))*
                ]
            }};
        }
        let mut values = numbers!(ABI_VERSION, OK, FAILED, GROUP, IDENT, PUNCT, LITERAL);
        values.extend(numbers!(PARENTHESIS, BRACE, BRACKET, NONE, ALONE, JOINT, ATTRIBUTE, DERIVE));
        values.extend(numbers!(STEP_IDENT, STEP_PUNCT, STEP_PARSED, STEP_HOLE));
        values.extend(numbers!(STEP_OPEN, STEP_CLOSE, STEP_RUN));
        values.extend(layout!(Str; ptr, len));
        values.extend(layout!(Tree; handle, kind, text, ch, spacing, delimiter));
        values.extend(layout!(MacroInfo; kind, name, helpers, helper_count, docs, doc_count, input_count));
        values.extend(layout!(Ops; abi_version, table_size, ctx));
        values.extend(Ops::operation_offsets());
        values.extend(layout!(Step; kind, value, spacing, text));
        values.extend(layout!(Template; steps, step_count, parsed, parsed_count));
        values.extend(layout!(Fill; stream, take, trees, count));
        values
    }
}

#[cfg(test)]
#[path = "boundary_tests.rs"]
mod tests;
