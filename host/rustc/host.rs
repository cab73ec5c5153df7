//! rustc's side of the operation table (`host/host_ops.def`): a per-call arena
//! of proc_macro values behind `u32` handles, and the expansion call into C++.
//!
//! No panic may cross into C++ (rustc would abort), so every operation runs
//! under `catch_unwind` and reports a panic as a failed status. The C++ side
//! checks texts before it hands them to `Ident::new` or `TokenStream::from_str`,
//! which panic or report their own errors on text that is not valid tokens.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::fmt::Write;
use std::os::raw::c_void;
use std::panic::{self, AssertUnwindSafe};
use std::str::FromStr;

/// Must equal `KST_ABI_VERSION` of `host/host_abi.h`.
const ABI_VERSION: u32 = 3;

const OK: i32 = 0;
const FAILED: i32 = 1;

const GROUP: u32 = 1;
const IDENT: u32 = 2;
const PUNCT: u32 = 3;
const LITERAL: u32 = 4;

#[repr(C)]
#[derive(Clone, Copy)]
pub struct Str {
    ptr: *const u8,
    len: usize,
}

const ALONE: u16 = 1;
const JOINT: u16 = 2;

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

    /// The trees, the whole part split into trees first.
    fn split(&mut self) -> &Vec<TokenTree> {
        if let Some(whole) = self.whole.take() {
            let mut trees: Vec<TokenTree> = whole.into_iter().collect();
            trees.append(&mut self.trees);
            self.trees = trees;
        }
        &self.trees
    }

    /// A copy of the stream as one proc_macro stream.
    fn to_token_stream(&self) -> TokenStream {
        match &self.whole {
            Some(whole) if self.trees.is_empty() => whole.clone(),
            Some(whole) => {
                let mut stream = whole.clone();
                stream.extend(self.trees.iter().cloned());
                stream
            }
            None => self.trees.iter().cloned().collect(),
        }
    }

    fn into_token_stream(self) -> TokenStream {
        match self.whole {
            Some(mut whole) => {
                if !self.trees.is_empty() {
                    whole.extend(self.trees);
                }
                whole
            }
            None => self.trees.into_iter().collect(),
        }
    }
}

enum Slot {
    /// The stream at this index of `Arena::streams`.
    Stream(usize),
    /// The tree at `index` of the trees of stream `stream`. A stream's trees
    /// are made once and only ever grow (a whole part is only taken into a
    /// stream without trees), so the tree stays there, and handing it out
    /// copies nothing.
    Entry { stream: usize, index: usize },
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
    /// The reason of the last failed operation, for `error_message`.
    last_error: String,
    /// What the library reported when the expansion failed: each message,
    /// with where it belongs (none: the macro's use site).
    failures: Vec<(String, Option<Span>)>,
}

type Outcome = Result<(), String>;

impl Arena {
    fn add(&mut self, slot: Slot) -> u32 {
        self.slots.push(slot);
        self.slots.len() as u32
    }

    fn slot(&self, handle: u32) -> Result<&Slot, String> {
        // Plain tests rather than combinators: this runs unoptimised in a
        // debug build, on every handle the library passes.
        if handle == 0 || handle as usize > self.slots.len() {
            return Err(format!("no value has handle {}", handle));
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
        match self.slot(handle)? {
            Slot::Made(index) => Ok(&self.made[*index]),
            Slot::Entry { stream, index } => Ok(&self.streams[*stream].trees[*index]),
            _ => Err(format!("handle {} is not a token tree", handle)),
        }
    }

    /// Clones of the trees of `list` (handles only are read).
    fn trees_of(&self, list: *const Tree, count: usize) -> Result<Vec<TokenTree>, String> {
        if count == 0 {
            return Ok(Vec::new());
        }
        // The library passes `count` trees that it keeps alive during the operation.
        let list = unsafe { std::slice::from_raw_parts(list, count) };
        let mut trees = Vec::with_capacity(count);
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

    /// Keeps a tree that the library made; gives it as the library reads it.
    fn add_made(&mut self, tree: TokenTree) -> Tree {
        let mut texts = String::new();
        let mut described = [describe(&tree, self.slots.len() as u32 + 1, &mut texts)];
        point_into(&mut described, &texts);
        self.made.push(tree);
        self.add(Slot::Made(self.made.len() - 1));
        self.texts.push(texts);
        described[0]
    }

    fn text(&mut self, text: String) -> Str {
        let str = Str { ptr: text.as_ptr(), len: text.len() };
        self.texts.push(text);
        str
    }
}

/// Describes `tree`, whose handle is `handle`. The display text of an
/// identifier or literal is written at the end of `texts`, and the `ptr` of
/// its text is its offset there until `point_into` makes it a pointer.
fn describe(tree: &TokenTree, handle: u32, texts: &mut String) -> Tree {
    let mut described =
        Tree { handle, kind: GROUP, text: Str { ptr: std::ptr::null(), len: 0 }, ch: 0, spacing: 0, delimiter: 0 };
    let start = texts.len();
    match tree {
        TokenTree::Group(group) => {
            described.delimiter = match group.delimiter() {
                Delimiter::Parenthesis => 1,
                Delimiter::Brace => 2,
                Delimiter::Bracket => 3,
                Delimiter::None => 4,
            };
            return described;
        }
        TokenTree::Punct(punct) => {
            let ch = punct.as_char();
            described.kind = PUNCT;
            described.ch = ch as u32;
            described.spacing = if punct.spacing() == Spacing::Joint { JOINT } else { ALONE };
            if let Some(text) = ASCII.get(ch as usize) {
                described.text = Str { ptr: text, len: 1 };
                return described;
            }
            texts.push(ch);
        }
        TokenTree::Ident(ident) => {
            described.kind = IDENT;
            let _ = write!(texts, "{}", ident);
        }
        TokenTree::Literal(literal) => {
            described.kind = LITERAL;
            let _ = write!(texts, "{}", literal);
        }
    }
    described.text = Str { ptr: start as *const u8, len: texts.len() - start };
    described
}

/// Turns the offsets that `describe` wrote into pointers into `texts`, which
/// must not change afterwards.
fn point_into(trees: &mut [Tree], texts: &str) {
    let base = texts.as_ptr();
    for tree in trees.iter_mut() {
        let in_texts = tree.kind == IDENT || tree.kind == LITERAL || tree.ch >= ASCII.len() as u32;
        if in_texts {
            // The offset lies within `texts`.
            tree.text.ptr = unsafe { base.add(tree.text.ptr as usize) };
        }
    }
}

fn read_bytes<'a>(text: Str) -> &'a [u8] {
    if text.len == 0 {
        return &[];
    }
    // The library hands over texts that it keeps alive during the operation.
    unsafe { std::slice::from_raw_parts(text.ptr, text.len) }
}

fn read_text<'a>(text: Str) -> Result<&'a str, String> {
    std::str::from_utf8(read_bytes(text)).map_err(|_| "the text is not UTF-8".to_string())
}

fn write<T>(out: *mut T, value: T) {
    // The library passes pointers to its own locals.
    unsafe { *out = value }
}

/// Runs one operation: a failure or a panic becomes FAILED, with its reason
/// kept for `error_message`.
fn run(ctx: *mut c_void, body: impl FnOnce(&mut Arena) -> Outcome) -> i32 {
    // The context is the arena of the expansion call in progress; the library
    // calls one operation at a time.
    let arena = unsafe { &mut *(ctx as *mut Arena) };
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

        #[cfg(test)]
        pub const OP_NAMES: &[&str] = &[$(stringify!($name)),*];

        /// The failure that the library reports with `message`, as the
        /// shim keeps it.
        #[cfg(test)]
        pub fn reported_failure(message: &[u8]) -> Option<String> {
            let mut arena = Arena::default();
            let ctx = &mut arena as *mut Arena as *mut c_void;
            op::expansion_failed(ctx, Str { ptr: message.as_ptr(), len: message.len() }, 0);
            arena.failures.pop().map(|(message, _)| message)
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

        mod op {
            use super::*;
            $(
                pub extern "C" fn $name(ctx: *mut c_void $(, $arg: $ty)*) -> i32 {
                    run(ctx, |$arena: &mut Arena| -> Outcome { $body })
                }
            )*
        }
    };
}

operations! { arena;
    error_message(out: *mut Str) {
        let reason = arena.last_error.clone();
        write(out, arena.text(reason));
        Ok(())
    }
    expansion_failed(message: Str, span: u32) {
        // A message is reported whatever its bytes: one that is not UTF-8
        // loses only the bytes that are not.
        let message = String::from_utf8_lossy(read_bytes(message)).into_owned();
        let span = if span == 0 { None } else { Some(arena.span(span)?) };
        arena.failures.push((message, span));
        Ok(())
    }
    stream_new(out: *mut u32) {
        write(out, arena.add_stream(Stream::default()));
        Ok(())
    }
    stream_trees(stream: u32, out: *mut *const Tree, count: *mut usize) {
        let stream = arena.stream_index(stream)?;
        let trees = arena.streams[stream].split();
        // Room for most identifiers without growing.
        let mut texts = String::with_capacity(8 * trees.len());
        let mut list = Vec::with_capacity(trees.len());
        // Each tree gets the next handle, and an entry slot for it.
        let first = arena.slots.len();
        arena.slots.reserve(trees.len());
        let mut index = 0;
        while index < trees.len() {
            list.push(describe(&trees[index], (first + index + 1) as u32, &mut texts));
            arena.slots.push(Slot::Entry { stream, index });
            index += 1;
        }
        point_into(&mut list, &texts);
        write(out, list.as_ptr());
        write(count, list.len());
        arena.texts.push(texts);
        arena.lists.push(list);
        Ok(())
    }
    stream_push_trees(stream: u32, trees: *const Tree, count: usize) {
        let into = arena.stream_index(stream)?;
        // Every handle is checked before the stream changes.
        let trees = arena.trees_of(trees, count)?;
        arena.streams[into].trees.extend(trees);
        Ok(())
    }
    stream_push_stream(stream: u32, other: u32) {
        let into = arena.stream_mut(stream)?;
        let empty = into.whole.is_none() && into.trees.is_empty();
        let from = arena.stream_mut(other)?;
        if empty {
            // Nothing can refer into an empty stream's trees: it takes the
            // other stream as it is, whole part included.
            let whole = from.whole.clone();
            let trees = from.trees.clone();
            let into = arena.stream_mut(stream)?;
            into.whole = whole;
            into.trees = trees;
        } else {
            let trees = from.split().clone();
            arena.stream_mut(stream)?.trees.extend(trees);
        }
        Ok(())
    }
    stream_parse(text: Str, out: *mut u32) {
        let stream = TokenStream::from_str(read_text(text)?).map_err(|error| error.to_string())?;
        write(out, arena.add_stream(Stream::whole(stream)));
        Ok(())
    }
    trees_display(trees: *const Tree, count: usize, out: *mut Str) {
        let text = arena.trees_of(trees, count)?.into_iter().collect::<TokenStream>().to_string();
        write(out, arena.text(text));
        Ok(())
    }
    tree_display(tree: u32, out: *mut Str) {
        let text = arena.tree(tree)?.to_string();
        write(out, arena.text(text));
        Ok(())
    }
    tree_debug(tree: u32, out: *mut Str) {
        let text = format!("{:?}", arena.tree(tree)?);
        write(out, arena.text(text));
        Ok(())
    }
    tree_span(tree: u32, out: *mut u32) {
        let span = arena.tree(tree)?.span();
        write(out, arena.add(Slot::Span(span)));
        Ok(())
    }
    group_stream(group: u32, out: *mut u32) {
        let stream = arena.group(group)?.stream();
        write(out, arena.add_stream(Stream::whole(stream)));
        Ok(())
    }
    group_new(delimiter: u32, stream: u32, span: u32, out: *mut Tree) {
        let delimiter = match delimiter {
            1 => Delimiter::Parenthesis,
            2 => Delimiter::Brace,
            3 => Delimiter::Bracket,
            4 => Delimiter::None,
            _ => return Err(format!("{} is not a delimiter", delimiter)),
        };
        let stream = arena.streams[arena.stream_index(stream)?].to_token_stream();
        let mut group = Group::new(delimiter, stream);
        if span != 0 {
            group.set_span(arena.span(span)?);
        }
        write(out, arena.add_made(TokenTree::Group(group)));
        Ok(())
    }
    ident_new(text: Str, span: u32, out: *mut Tree) {
        let ident = TokenTree::Ident(Ident::new(read_text(text)?, arena.span(span)?));
        write(out, arena.add_made(ident));
        Ok(())
    }
}

extern "C" {
    fn kst_abi_version() -> u32;
    fn kst_expand(index: usize, host: *const Ops, inputs: *const u32, input_count: usize, out: *mut u32) -> i32;
}

/// Runs the C++ entry of the macro at `index` of the registry on `inputs`.
/// Each failure becomes `compile_error!` with its message, at the token at
/// fault (or at the macro's use site), before what the library gave.
pub fn expand(index: usize, inputs: Vec<TokenStream>) -> TokenStream {
    let library_version = unsafe { kst_abi_version() };
    if library_version != ABI_VERSION {
        return compile_error(
            &format!(
                "kestrelon_macro is built from mismatched parts: its library speaks version {} of the \
                 token interface, its compiler shim version {}",
                library_version, ABI_VERSION
            ),
            Span::call_site(),
        );
    }
    let mut arena = Arena::default();
    let mut handles = Vec::with_capacity(inputs.len());
    for input in inputs {
        handles.push(arena.add_stream(Stream::whole(input)));
    }
    let ops = Ops::new(&mut arena);
    let mut out = 0;
    let status = unsafe { kst_expand(index, &ops, handles.as_ptr(), handles.len(), &mut out) };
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

/// One entry of the C++ registry, as the tests read it.
#[cfg(test)]
pub struct RegistryEntry {
    pub kind: &'static str,
    pub name: String,
    pub helpers: Vec<String>,
    pub docs: Vec<String>,
}

#[cfg(test)]
#[repr(C)]
struct MacroInfo {
    kind: u32,
    name: Str,
    helpers: *const Str,
    helper_count: usize,
    docs: *const Str,
    doc_count: usize,
    input_count: usize,
}

#[cfg(test)]
extern "C" {
    fn kst_registry_count() -> usize;
    fn kst_registry_get(index: usize) -> *const MacroInfo;
}

#[cfg(test)]
pub fn registry() -> Vec<RegistryEntry> {
    fn texts(list: *const Str, count: usize) -> Vec<String> {
        (0..count).map(|index| unsafe { read_text(*list.add(index)) }.unwrap().to_string()).collect()
    }
    (0..unsafe { kst_registry_count() })
        .map(|index| {
            let info = unsafe { &*kst_registry_get(index) };
            RegistryEntry {
                kind: if info.kind == 1 { "attribute" } else { "derive" },
                name: read_text(info.name).unwrap().to_string(),
                helpers: texts(info.helpers, info.helper_count),
                docs: texts(info.docs, info.doc_count),
            }
        })
        .collect()
}
