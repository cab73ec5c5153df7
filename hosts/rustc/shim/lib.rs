//! rustc's side of kestrelon_macro's operation table (`library/boundary/host_ops.def`): a
//! per-call arena of proc_macro values behind `u32` handles, and the
//! expansion call into the C++ library, whose entry points kestrelon_macro
//! hands over ([`Library`]).
//!
//! A crate of its own, with no build script, so that cargo compiles it while
//! kestrelon_macro's build script compiles the C++: the proc-macro crate
//! itself is then only its three entry points. It is kestrelon_macro's alone,
//! and has no API of its own to keep.
//!
//! No panic may cross into C++ (rustc would abort), so every operation runs
//! under `catch_unwind` and reports a panic as a failed status. The C++ side
//! checks texts before it hands them to `Ident::new` or `TokenStream::from_str`,
//! which panic or report their own errors on text that is not valid tokens.
//!
//! The library's pointers are read in the five small `unsafe` functions below
//! `Arena`, each with what the library promises about them; the one other
//! `unsafe` block, in `leave_to_compiler`, forgets trees whose handles the
//! compiler frees.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::fmt::Write;
use std::mem::ManuallyDrop;
use std::os::raw::c_void;
use std::panic::{self, AssertUnwindSafe};
use std::str::FromStr;

/// Must equal `KST_ABI_VERSION` of `library/boundary/host_abi.h`.
const ABI_VERSION: u32 = 6;

// The numbers of host_abi.h: statuses, tree kinds, delimiters, spacings.
const OK: i32 = 0;
const FAILED: i32 = 1;
const GROUP: u32 = 1;
const IDENT: u32 = 2;
const PUNCT: u32 = 3;
const LITERAL: u32 = 4;
const PARENTHESIS: u16 = 1;
const BRACE: u16 = 2;
const BRACKET: u16 = 3;
const NONE: u16 = 4;
const ALONE: u16 = 1;
const JOINT: u16 = 2;

fn delimiter_number(delimiter: Delimiter) -> u16 {
    match delimiter {
        Delimiter::Parenthesis => PARENTHESIS,
        Delimiter::Brace => BRACE,
        Delimiter::Bracket => BRACKET,
        Delimiter::None => NONE,
    }
}

fn delimiter_of(number: u32) -> Result<Delimiter, String> {
    match number {
        n if n == u32::from(PARENTHESIS) => Ok(Delimiter::Parenthesis),
        n if n == u32::from(BRACE) => Ok(Delimiter::Brace),
        n if n == u32::from(BRACKET) => Ok(Delimiter::Bracket),
        n if n == u32::from(NONE) => Ok(Delimiter::None),
        _ => Err(format!("{} is not a delimiter", number)),
    }
}

/// `kst_str` of host_abi.h.
#[repr(C)]
#[derive(Clone, Copy)]
pub struct Str {
    ptr: *const u8,
    len: usize,
}

/// A tree as the library reads it: `kst_tree` of host_abi.h.
#[repr(C)]
#[derive(Clone, Copy)]
pub struct Tree {
    handle: u32,
    kind: u32,
    text: Str,
    ch: u32,
    spacing: u16,
    delimiter: u16,
}

/// `kst_template` of host_abi.h.
#[repr(C)]
pub struct Template {
    stream: u32,
    holed: u64,
    inside: *const u8,
    groups: usize,
}

/// `kst_fill` of host_abi.h.
#[repr(C)]
#[derive(Clone, Copy)]
pub struct Fill {
    stream: u32,
    take: u32,
    trees: *const Tree,
    count: usize,
}

/// A template as the arena keeps it once read: its trees, with the groups
/// that hold a hole read too, and its holes in the order of the text. Its
/// trees are left to the compiler when the arena ends (see `Arena`'s drop).
enum Piece {
    Tree(ManuallyDrop<TokenTree>),
    Hole,
    Group(Delimiter, Span, Vec<Piece>),
}

impl Piece {
    /// The pieces of `stream`, the template's groups from `group` on.
    fn read(
        stream: TokenStream,
        shape: &Template,
        inside: &[u8],
        group: &mut usize,
    ) -> Result<Vec<Piece>, String> {
        let mut trees = stream.into_iter();
        let mut pieces = Vec::with_capacity(trees.size_hint().0);
        while let Some(tree) = trees.next() {
            pieces.push(match tree {
                TokenTree::Punct(punct) if punct.as_char() == '$' => Piece::Hole,
                TokenTree::Group(group_tree) => {
                    let index = *group;
                    *group += 1;
                    if index < 64 && shape.holed & (1 << index) != 0 {
                        let contents = Piece::read(group_tree.stream(), shape, inside, group)?;
                        let piece = Piece::Group(group_tree.delimiter(), group_tree.span(), contents);
                        // Read no further: its handle is left to the compiler.
                        std::mem::forget(group_tree);
                        piece
                    } else {
                        *group += usize::from(*inside.get(index).ok_or("a group beyond the template's")?);
                        Piece::Tree(ManuallyDrop::new(TokenTree::Group(group_tree)))
                    }
                }
                tree => Piece::Tree(ManuallyDrop::new(tree)),
            });
        }
        Ok(pieces)
    }

    /// Appends `pieces` to `out`, each hole filled with the next of `fills`.
    /// Plain loops: this runs unoptimised in a debug build, on every tree of
    /// every expansion's output.
    fn fill(
        pieces: &[Piece],
        fills: &mut std::vec::IntoIter<Source>,
        arena: &Arena,
        out: &mut Vec<TokenTree>,
    ) -> Outcome {
        let mut index = 0;
        while index < pieces.len() {
            match &pieces[index] {
                Piece::Tree(tree) => out.push(TokenTree::clone(tree)),
                Piece::Hole => match fills.next() {
                    Some(Source::Handles(list)) => {
                        let mut at = 0;
                        while at < list.len() {
                            out.push(arena.tree(list[at].handle)?.clone());
                            at += 1;
                        }
                    }
                    Some(Source::Stream(stream)) => out.extend_from_slice(&arena.streams[stream].trees),
                    Some(Source::Owned(trees)) => out.extend(trees),
                    None => return Err(String::from("a template hole without its fill")),
                },
                Piece::Group(delimiter, span, contents) => {
                    let mut trees = Vec::with_capacity(contents.len());
                    Piece::fill(contents, fills, arena, &mut trees)?;
                    let mut group = Group::new(*delimiter, trees.into_iter().collect());
                    group.set_span(*span);
                    out.push(TokenTree::Group(group));
                }
            }
            index += 1;
        }
        Ok(())
    }
}

/// The trees that fill a hole, each cloned once, into the output: trees the
/// library handed out, the trees of the stream at an index of
/// `Arena::streams`, or those of a stream used no further.
enum Source<'a> {
    Handles(&'a [Tree]),
    Stream(usize),
    Owned(Vec<TokenTree>),
}

/// A stream of the arena: a token stream that passes through whole (an input,
/// a parsed text, a group's contents) until the library reads its trees, then
/// the trees pushed after it. Splitting it only on demand saves converting
/// streams that go into the output unread to trees and back.
#[derive(Default)]
struct Stream {
    whole: Option<TokenStream>,
    trees: Vec<TokenTree>,
}

impl Stream {
    fn whole(stream: TokenStream) -> Stream {
        Stream { whole: Some(stream), trees: Vec::new() }
    }

    fn is_empty(&self) -> bool {
        self.whole.is_none() && self.trees.is_empty()
    }

    /// The trees, the whole part split into trees first.
    fn split(&mut self) -> &Vec<TokenTree> {
        if let Some(whole) = self.whole.take() {
            let mut trees: Vec<TokenTree> = whole.into_iter().collect();
            if !self.trees.is_empty() {
                trees.append(&mut self.trees);
            }
            self.trees = trees;
        }
        &self.trees
    }

    /// A copy of the stream as one proc_macro stream.
    fn to_token_stream(&self) -> TokenStream {
        let mut stream = self.whole.clone().unwrap_or_default();
        stream.extend(self.trees.iter().cloned());
        stream
    }

    fn into_token_stream(self) -> TokenStream {
        let mut stream = self.whole.unwrap_or_default();
        stream.extend(self.trees);
        stream
    }
}

enum Slot {
    /// The stream at this index of `Arena::streams`.
    Stream(usize),
    /// The tree at `index` of the trees of stream `stream`. A stream's trees
    /// are made once and only ever grow (a whole part is only taken into a
    /// stream without trees), so the tree stays there, and handing it out
    /// copies nothing.
    Entry {
        stream: usize,
        index: usize,
    },
    /// The tree at this index of `Arena::made`, one that the library made.
    Made(usize),
    Span(Span),
}

/// Every ASCII character, so that a punct's text can point at its own.
static ASCII: [u8; 128] = {
    let mut table = [0; 128];
    let mut c = 0;
    while c < 128 {
        table[c] = c as u8;
        c += 1;
    }
    table
};

/// Everything one expansion call hands out. Handles are indices plus one, so
/// that 0 stays "no handle"; texts and tree lists are kept until the call ends,
/// and their heap buffers never move while they are kept.
#[derive(Default)]
pub struct Arena {
    /// What each handle is; nothing in a slot needs dropping, so that
    /// dropping the slots costs nothing per slot.
    slots: Vec<Slot>,
    streams: Vec<Stream>,
    made: Vec<TokenTree>,
    texts: Vec<String>,
    lists: Vec<Vec<Tree>>,
    /// Each template filled so far, by the handle of its stream.
    templates: Vec<(u32, Vec<Piece>)>,
    /// The reason of the last failed operation, for `error_message`.
    last_error: String,
    /// What the library reported when the expansion failed: each message,
    /// with where it belongs (none: the macro's use site).
    failures: Vec<(String, Option<Span>)>,
}

type Outcome = Result<(), String>;

/// Why `handle` names nothing in the arena.
fn no_value(handle: u32) -> String {
    format!("no value has handle {}", handle)
}

impl Arena {
    fn add(&mut self, slot: Slot) -> u32 {
        self.slots.push(slot);
        self.slots.len() as u32
    }

    fn slot(&self, handle: u32) -> Result<&Slot, String> {
        // Plain tests rather than combinators: this runs unoptimised in a
        // debug build, on every handle the library passes.
        if handle == 0 || handle as usize > self.slots.len() {
            return Err(no_value(handle));
        }
        Ok(&self.slots[handle as usize - 1])
    }

    fn add_stream(&mut self, stream: Stream) -> u32 {
        self.streams.push(stream);
        self.add(Slot::Stream(self.streams.len() - 1))
    }

    /// The index in `streams` of the stream `handle`.
    fn stream_index(&self, handle: u32) -> Result<usize, String> {
        match self.slot(handle)? {
            Slot::Stream(index) => Ok(*index),
            _ => Err(format!("handle {} is not a stream", handle)),
        }
    }

    fn stream_mut(&mut self, handle: u32) -> Result<&mut Stream, String> {
        let index = self.stream_index(handle)?;
        Ok(&mut self.streams[index])
    }

    fn tree(&self, handle: u32) -> Result<&TokenTree, String> {
        // Without `?`, as in `slot`: every tree of the output that the
        // library hands back comes through here.
        if handle == 0 || handle as usize > self.slots.len() {
            return Err(no_value(handle));
        }
        match &self.slots[handle as usize - 1] {
            Slot::Made(index) => Ok(&self.made[*index]),
            Slot::Entry { stream, index } => Ok(&self.streams[*stream].trees[*index]),
            _ => Err(format!("handle {} is not a token tree", handle)),
        }
    }

    /// Clones of the trees of `list` (handles only are read).
    fn trees_of(&self, list: &[Tree]) -> Result<Vec<TokenTree>, String> {
        let mut trees = Vec::with_capacity(list.len());
        for tree in list {
            trees.push(self.tree(tree.handle)?.clone());
        }
        Ok(trees)
    }

    fn group(&self, handle: u32) -> Result<&Group, String> {
        match self.tree(handle)? {
            TokenTree::Group(group) => Ok(group),
            _ => Err(format!("handle {} is not a group", handle)),
        }
    }

    /// The span `handle`; 0 is the macro's use site.
    fn span(&self, handle: u32) -> Result<Span, String> {
        if handle == 0 {
            return Ok(Span::call_site());
        }
        match self.slot(handle)? {
            Slot::Span(span) => Ok(*span),
            _ => Err(format!("handle {} is not a span", handle)),
        }
    }

    /// Describes `trees`, whose handles are `first` on; their texts are kept
    /// until the call ends.
    fn describe(&mut self, trees: &[TokenTree], first: u32) -> Vec<Tree> {
        // The texts of identifiers and literals go into one buffer, and their
        // pointers are set once it is complete, as it may move while it grows.
        // Plain loops: this runs unoptimised in a debug build, on every tree
        // that the library reads.
        let mut texts = String::with_capacity(8 * trees.len());
        let mut list = Vec::with_capacity(trees.len());
        let mut index = 0;
        while index < trees.len() {
            let handle = first + index as u32;
            let no_text = Str { ptr: std::ptr::null(), len: 0 };
            list.push(match &trees[index] {
                TokenTree::Group(group) => Tree {
                    handle,
                    kind: GROUP,
                    text: no_text,
                    ch: 0,
                    spacing: 0,
                    delimiter: delimiter_number(group.delimiter()),
                },
                TokenTree::Punct(punct) => {
                    let ch = punct.as_char();
                    let text = match ASCII.get(ch as usize) {
                        Some(text) => Str { ptr: text, len: 1 },
                        None => {
                            texts.push(ch);
                            Str { ptr: std::ptr::null(), len: ch.len_utf8() }
                        }
                    };
                    let spacing = if punct.spacing() == Spacing::Joint { JOINT } else { ALONE };
                    Tree { handle, kind: PUNCT, text, ch: ch as u32, spacing, delimiter: 0 }
                }
                TokenTree::Ident(ident) => {
                    let start = texts.len();
                    let _ = write!(texts, "{}", ident);
                    let text = Str { ptr: std::ptr::null(), len: texts.len() - start };
                    Tree { handle, kind: IDENT, text, ch: 0, spacing: 0, delimiter: 0 }
                }
                TokenTree::Literal(literal) => {
                    let start = texts.len();
                    let _ = write!(texts, "{}", literal);
                    let text = Str { ptr: std::ptr::null(), len: texts.len() - start };
                    Tree { handle, kind: LITERAL, text, ch: 0, spacing: 0, delimiter: 0 }
                }
            });
            index += 1;
        }
        // The texts in the buffer are those without a pointer, in order.
        let mut at = texts.as_ptr();
        index = 0;
        while index < list.len() {
            let text = &mut list[index].text;
            if text.ptr.is_null() {
                text.ptr = at;
                at = at.wrapping_add(text.len);
            }
            index += 1;
        }
        self.texts.push(texts);
        list
    }

    /// Keeps a tree that the library made; gives it as the library reads it.
    fn add_made(&mut self, tree: TokenTree) -> Tree {
        let described = self.describe(std::slice::from_ref(&tree), self.slots.len() as u32 + 1)[0];
        self.made.push(tree);
        self.add(Slot::Made(self.made.len() - 1));
        described
    }

    fn text(&mut self, text: String) -> Str {
        let str = Str { ptr: text.as_ptr(), len: text.len() };
        self.texts.push(text);
        str
    }
}

/// The compiler frees every token handle of a macro call when the call
/// returns, so the arena's streams and trees end without a call each (a
/// stream's or a group's drop is one): their handles are left to the
/// compiler, and only the arena's own buffers are freed.
impl Drop for Arena {
    fn drop(&mut self) {
        let mut index = 0;
        while index < self.streams.len() {
            std::mem::forget(self.streams[index].whole.take());
            leave_to_compiler(&mut self.streams[index].trees);
            index += 1;
        }
        leave_to_compiler(&mut self.made);
    }
}

/// The arena of the expansion call in progress.
///
/// Safety: `ctx` is the context that `expand` put in the table, the arena of
/// the call in progress, and the library calls one operation at a time.
unsafe fn arena_of<'a>(ctx: *mut c_void) -> &'a mut Arena {
    &mut *(ctx as *mut Arena)
}

/// The bytes of a text that the library hands over.
///
/// Safety: the library keeps the text alive during the operation.
unsafe fn read_bytes<'a>(text: Str) -> &'a [u8] {
    if text.len == 0 {
        return &[];
    }
    std::slice::from_raw_parts(text.ptr, text.len)
}

/// The values that the library hands over: trees, fills, a template's group sizes.
///
/// Safety: the library passes `count` values that it keeps alive during the
/// operation.
unsafe fn read_array<'a, T>(list: *const T, count: usize) -> &'a [T] {
    if count == 0 {
        return &[];
    }
    std::slice::from_raw_parts(list, count)
}

/// The template that the library hands over.
///
/// Safety: the library passes a template of its own, alive during the operation.
unsafe fn read_template<'a>(template: *const Template) -> &'a Template {
    &*template
}

/// Empties `trees` without dropping them: their handles are the compiler's
/// to free (see `Arena`'s drop).
fn leave_to_compiler(trees: &mut Vec<TokenTree>) {
    // Safety: a shorter length only leaves the trees beyond it unread, which
    // is what forgetting them is.
    unsafe { trees.set_len(0) }
}

/// Stores an operation's result.
///
/// Safety: the library passes a pointer to a local of its own.
unsafe fn write<T>(out: *mut T, value: T) {
    *out = value
}

fn read_text<'a>(text: Str) -> Result<&'a str, String> {
    std::str::from_utf8(unsafe { read_bytes(text) }).map_err(|_| "the text is not UTF-8".to_string())
}

/// Runs one operation: a failure or a panic becomes FAILED, with its reason
/// kept for `error_message`. The body is called through a reference, not
/// made generic, so that catch_unwind's code is compiled once, not once for
/// each operation.
fn run(ctx: *mut c_void, body: &mut dyn FnMut(&mut Arena) -> Outcome) -> i32 {
    let arena = unsafe { arena_of(ctx) };
    let outcome = match panic::catch_unwind(AssertUnwindSafe(|| body(arena))) {
        Ok(outcome) => outcome,
        Err(payload) => Err(panic_message(payload.as_ref())),
    };
    match outcome {
        Ok(()) => OK,
        Err(message) => {
            arena.last_error = message;
            FAILED
        }
    }
}

fn panic_message(payload: &(dyn std::any::Any + Send)) -> String {
    let detail = payload
        .downcast_ref::<&str>()
        .map(|text| text.to_string())
        .or_else(|| payload.downcast_ref::<String>().cloned())
        .unwrap_or_else(|| "no message".to_string());
    format!("the compiler's token interface panicked: {}", detail)
}

/// `stream` with every token at `span`, each group made anew around its
/// contents.
fn respanned(stream: TokenStream, span: Span) -> TokenStream {
    stream
        .into_iter()
        .map(|tree| {
            let mut tree = match tree {
                TokenTree::Group(group) => {
                    TokenTree::Group(Group::new(group.delimiter(), respanned(group.stream(), span)))
                }
                tree => tree,
            };
            tree.set_span(span);
            tree
        })
        .collect()
}

/// Declares the table and its operations in the order of `host_ops.def`.
macro_rules! operations {
    ($arena:ident; $($name:ident($($arg:ident: $ty:ty),*) $body:block)*) => {
        #[repr(C)]
        pub struct Ops {
            abi_version: u32,
            table_size: u32,
            ctx: *mut c_void,
            $($name: extern "C" fn(*mut c_void $(, $ty)*) -> i32,)*
        }

        /// Each operation's name and parameter types, as declared here.
        #[cfg(feature = "testing")]
        pub const SIGNATURES: &[(&str, &[&str])] = &[$((stringify!($name), &[$(stringify!($ty)),*])),*];

        /// Where each operation is in the table.
        #[cfg(feature = "testing")]
        pub fn operation_offsets() -> Vec<usize> {
            let ops = std::mem::MaybeUninit::<Ops>::uninit();
            let base = ops.as_ptr() as usize;
            vec![$(unsafe { std::ptr::addr_of!((*ops.as_ptr()).$name) } as usize - base),*]
        }

        impl Ops {
            fn new(arena: &mut Arena) -> Ops {
                Ops {
                    abi_version: ABI_VERSION,
                    table_size: std::mem::size_of::<Ops>() as u32,
                    ctx: arena as *mut Arena as *mut c_void,
                    $($name: op::$name,)*
                }
            }
        }

        pub mod op {
            use super::*;
            $(
                pub extern "C" fn $name(ctx: *mut c_void $(, $arg: $ty)*) -> i32 {
                    run(ctx, &mut |$arena: &mut Arena| -> Outcome { $body })
                }
            )*
        }
    };
}

operations! { arena;
    error_message(out: *mut Str) {
        let reason = arena.last_error.clone();
        unsafe { write(out, arena.text(reason)) };
        Ok(())
    }
    expansion_failed(message: Str, span: u32) {
        // A message is reported whatever its bytes: one that is not UTF-8
        // loses only the bytes that are not.
        let message = String::from_utf8_lossy(unsafe { read_bytes(message) }).into_owned();
        let span = if span == 0 { None } else { Some(arena.span(span)?) };
        arena.failures.push((message, span));
        Ok(())
    }
    stream_new(out: *mut u32) {
        unsafe { write(out, arena.add_stream(Stream::default())) };
        Ok(())
    }
    stream_trees(stream: u32, out: *mut *const Tree, count: *mut usize) {
        let stream = arena.stream_index(stream)?;
        // Each tree gets the next handle, and an entry slot for it.
        let first = arena.slots.len() as u32 + 1;
        arena.streams[stream].split();
        let trees = std::mem::take(&mut arena.streams[stream].trees);
        let list = arena.describe(&trees, first);
        arena.slots.reserve(trees.len());
        let mut index = 0;
        while index < trees.len() {
            arena.slots.push(Slot::Entry { stream, index });
            index += 1;
        }
        arena.streams[stream].trees = trees;
        unsafe {
            write(out, list.as_ptr());
            write(count, list.len());
        }
        arena.lists.push(list);
        Ok(())
    }
    stream_push_trees(stream: u32, trees: *const Tree, count: usize) {
        let into = arena.stream_index(stream)?;
        // Every handle is checked before the stream changes.
        let trees = arena.trees_of(unsafe { read_array(trees, count) })?;
        arena.streams[into].trees.extend(trees);
        Ok(())
    }
    stream_push_stream(stream: u32, other: u32) {
        let into = arena.stream_index(stream)?;
        let from = arena.stream_index(other)?;
        if arena.streams[into].is_empty() {
            // Nothing can refer into an empty stream's trees: it takes the
            // other stream as it is, whole part included.
            let (whole, trees) = (arena.streams[from].whole.clone(), arena.streams[from].trees.clone());
            arena.streams[into] = Stream { whole, trees };
        } else {
            let trees = arena.streams[from].split().clone();
            arena.streams[into].trees.extend(trees);
        }
        Ok(())
    }
    stream_parse(text: Str, span: u32, out: *mut u32) {
        let span = if span == 0 { None } else { Some(arena.span(span)?) };
        let mut stream = TokenStream::from_str(read_text(text)?).map_err(|error| error.to_string())?;
        if let Some(span) = span {
            stream = respanned(stream, span);
        }
        unsafe { write(out, arena.add_stream(Stream::whole(stream))) };
        Ok(())
    }
    stream_fill(stream: u32, shape: *const Template, fills: *const Fill, count: usize) {
        let into = arena.stream_index(stream)?;
        let shape = unsafe { read_template(shape) };
        // A template is read once per expansion, and filled as often as needed.
        let template = match arena.templates.iter().position(|(handle, _)| *handle == shape.stream) {
            Some(index) => index,
            None => {
                let stream = arena.streams[arena.stream_index(shape.stream)?].to_token_stream();
                let inside = unsafe { read_array(shape.inside, shape.groups) };
                let pieces = Piece::read(stream, shape, inside, &mut 0)?;
                arena.templates.push((shape.stream, pieces));
                arena.templates.len() - 1
            }
        };
        let mut sources = Vec::with_capacity(count);
        for fill in unsafe { read_array(fills, count) } {
            sources.push(if fill.stream == 0 {
                Source::Handles(unsafe { read_array(fill.trees, fill.count) })
            } else {
                let from = arena.stream_index(fill.stream)?;
                arena.streams[from].split();
                if fill.take != 0 {
                    Source::Owned(std::mem::take(&mut arena.streams[from].trees))
                } else {
                    Source::Stream(from)
                }
            });
        }
        let mut filled = Vec::with_capacity(arena.templates[template].1.len());
        Piece::fill(&arena.templates[template].1, &mut sources.into_iter(), arena, &mut filled)?;
        arena.streams[into].trees.extend(filled);
        Ok(())
    }
    trees_display(trees: *const Tree, count: usize, out: *mut Str) {
        let trees = arena.trees_of(unsafe { read_array(trees, count) })?;
        let text = trees.into_iter().collect::<TokenStream>().to_string();
        unsafe { write(out, arena.text(text)) };
        Ok(())
    }
    tree_display(tree: u32, out: *mut Str) {
        let text = arena.tree(tree)?.to_string();
        unsafe { write(out, arena.text(text)) };
        Ok(())
    }
    tree_debug(tree: u32, out: *mut Str) {
        let text = format!("{:?}", arena.tree(tree)?);
        unsafe { write(out, arena.text(text)) };
        Ok(())
    }
    tree_span(tree: u32, out: *mut u32) {
        let span = arena.tree(tree)?.span();
        unsafe { write(out, arena.add(Slot::Span(span))) };
        Ok(())
    }
    group_stream(group: u32, out: *mut u32) {
        let stream = arena.group(group)?.stream();
        unsafe { write(out, arena.add_stream(Stream::whole(stream))) };
        Ok(())
    }
    group_new(delimiter: u32, stream: u32, span: u32, out: *mut Tree) {
        let delimiter = delimiter_of(delimiter)?;
        let stream = arena.streams[arena.stream_index(stream)?].to_token_stream();
        let mut group = Group::new(delimiter, stream);
        if span != 0 {
            group.set_span(arena.span(span)?);
        }
        let described = arena.add_made(TokenTree::Group(group));
        unsafe { write(out, described) };
        Ok(())
    }
    ident_new(text: Str, span: u32, out: *mut Tree) {
        // At the place of `span`, but the macro's own to name resolution and
        // to the lints, which leave what a macro generates alone.
        let at = arena.span(span)?;
        let span = if span == 0 { at } else { Span::call_site().located_at(at) };
        let ident = TokenTree::Ident(Ident::new(read_text(text)?, span));
        let described = arena.add_made(ident);
        unsafe { write(out, described) };
        Ok(())
    }
}

/// The C++ library's entry points (host_abi.h), as `library!` declares them.
pub struct Library {
    pub abi_version: unsafe extern "C" fn() -> u32,
    pub expand: unsafe extern "C" fn(
        index: usize,
        host: *const Ops,
        inputs: *const u32,
        input_count: usize,
        out: *mut u32,
    ) -> i32,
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
        const $name: $crate::Library = $crate::Library { abi_version: kst_abi_version, expand: kst_expand };
    };
}

/// Runs the C++ entry of the macro at `index` of the library's registry on
/// `inputs`. Each failure becomes `compile_error!` with its message, at the
/// token at fault (or at the macro's use site), before what the library gave.
pub fn expand(library: &Library, index: usize, inputs: Vec<TokenStream>) -> TokenStream {
    let library_version = unsafe { (library.abi_version)() };
    if library_version != ABI_VERSION {
        let message = format!(
            "kestrelon_macro is built from mismatched parts: its library speaks version {} of the token \
             interface, its compiler shim version {}",
            library_version, ABI_VERSION
        );
        return compile_error(&message, Span::call_site());
    }
    // Room for what a typical expansion hands out (a derive of a few fields),
    // so that the arena's lists rarely grow.
    let mut arena = Arena::default();
    arena.slots.reserve(256);
    arena.streams.reserve(32);
    arena.texts.reserve(32);
    arena.lists.reserve(32);
    let handles: Vec<u32> = inputs.into_iter().map(|input| arena.add_stream(Stream::whole(input))).collect();
    let ops = Ops::new(&mut arena);
    let mut out = 0;
    let status = unsafe { (library.expand)(index, &ops, handles.as_ptr(), handles.len(), &mut out) };
    // On failure, what the library gave stands beside the errors: the user's
    // code, so that it keeps being analysed and adds no error of its own.
    let output = match arena.stream_mut(out) {
        // The call is over: the output moves out, uncopied.
        Ok(output) => std::mem::take(output).into_token_stream(),
        Err(_) => TokenStream::new(),
    };
    if status == OK && out != 0 {
        return output;
    }
    if arena.failures.is_empty() {
        let reason = "kestrelon_macro: the expansion failed without giving a reason";
        arena.failures.push((reason.to_string(), None));
    }
    let mut errors: TokenStream = arena
        .failures
        .iter()
        .map(|(message, span)| compile_error(message, span.unwrap_or_else(Span::call_site)))
        .collect();
    errors.extend(output);
    errors
}

/// `compile_error!("message");` at `span`.
fn compile_error(message: &str, span: Span) -> TokenStream {
    let mut literal = Literal::string(message);
    literal.set_span(span);
    let mut group = Group::new(Delimiter::Parenthesis, TokenTree::Literal(literal).into());
    group.set_span(span);
    let mut bang = Punct::new('!', Spacing::Alone);
    bang.set_span(span);
    let mut semi = Punct::new(';', Spacing::Alone);
    semi.set_span(span);
    vec![
        TokenTree::Ident(Ident::new("compile_error", span)),
        TokenTree::Punct(bang),
        TokenTree::Group(group),
        TokenTree::Punct(semi),
    ]
    .into_iter()
    .collect()
}

/// What the shim's tests reach: the arena, and the C++ registry and layout
/// through the entry points that they pass in. The tests are kestrelon_macro's,
/// whose test build links the C++, and which turns this feature on.
#[cfg(feature = "testing")]
pub mod testing {
    use super::*;

    /// One entry of the C++ registry.
    pub struct RegistryEntry {
        pub kind: &'static str,
        pub name: String,
        pub helpers: Vec<String>,
        pub docs: Vec<String>,
    }

    /// `kst_macro_info` of host_abi.h.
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

    /// The registry, read through `kst_registry_count` and `kst_registry_get`.
    pub fn registry(
        count: unsafe extern "C" fn() -> usize,
        get: unsafe extern "C" fn(usize) -> *const MacroInfo,
    ) -> Vec<RegistryEntry> {
        fn texts(list: *const Str, count: usize) -> Vec<String> {
            (0..count).map(|index| read_text(unsafe { *list.add(index) }).unwrap().to_string()).collect()
        }
        (0..unsafe { count() })
            .map(|index| {
                let info = unsafe { &*get(index) };
                RegistryEntry {
                    kind: if info.kind == 1 { "attribute" } else { "derive" },
                    name: read_text(info.name).unwrap().to_string(),
                    helpers: texts(info.helpers, info.helper_count),
                    docs: texts(info.docs, info.doc_count),
                }
            })
            .collect()
    }

    /// The sizes and field offsets of the boundary's structs as the C++ side
    /// lays them out, read through `kst_layout`.
    pub fn library_layout(layout: unsafe extern "C" fn(*mut usize) -> *const usize) -> Vec<usize> {
        let mut count = 0;
        let values = unsafe { layout(&mut count) };
        (0..count).map(|index| unsafe { *values.add(index) }).collect()
    }

    /// The same of this shim's mirrors, in the order of `kst_layout`.
    pub fn shim_layout() -> Vec<usize> {
        use std::mem::{size_of, MaybeUninit};
        use std::ptr::addr_of;
        macro_rules! layout {
            ($type:ty; $($field:ident),*) => {{
                let value = MaybeUninit::<$type>::uninit();
                let base = value.as_ptr() as usize;
                vec![size_of::<$type>() $(, unsafe { addr_of!((*value.as_ptr()).$field) } as usize - base)*]
            }};
        }
        let mut values = layout!(Str; ptr, len);
        values.extend(layout!(Tree; handle, kind, text, ch, spacing, delimiter));
        values.extend(layout!(MacroInfo; kind, name, helpers, helper_count, docs, doc_count, input_count));
        values.extend(layout!(Ops; abi_version, table_size, ctx));
        values.extend(operation_offsets());
        values.extend(layout!(Template; stream, holed, inside, groups));
        values.extend(layout!(Fill; stream, take, trees, count));
        values
    }

    /// A fresh arena and its table, outside any expansion: operations that
    /// need the compiler fail there, with the compiler's panic as reason.
    pub struct Table {
        pub arena: Box<Arena>,
        pub ops: Ops,
    }

    impl Table {
        pub fn new() -> Table {
            let mut arena = Box::new(Arena::default());
            let ops = Ops::new(&mut arena);
            Table { arena, ops }
        }

        pub fn ctx(&self) -> *mut c_void {
            self.ops.ctx
        }

        pub fn error(&mut self) -> String {
            std::mem::take(&mut self.arena.last_error)
        }

        pub fn failures(&self) -> Vec<String> {
            self.arena.failures.iter().map(|(message, _)| message.clone()).collect()
        }

        /// A stream of the arena, made of empty whole streams and no trees,
        /// which needs no compiler: whether it has a whole part.
        pub fn stream(&mut self, whole: bool) -> u32 {
            let stream = if whole { Stream::whole(TokenStream::new()) } else { Stream::default() };
            self.arena.add_stream(stream)
        }

        pub fn has_whole_part(&self, handle: u32) -> bool {
            self.arena.streams[self.arena.stream_index(handle).unwrap()].whole.is_some()
        }

        pub fn str(text: &[u8]) -> Str {
            Str { ptr: text.as_ptr(), len: text.len() }
        }
    }
}
