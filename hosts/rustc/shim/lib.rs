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
//! Its unsafe code is the module `boundary`'s alone, and denied elsewhere:
//! the mirrors of host_abi.h, the operation table, the reads and writes of the
//! library's pointers, the calls into the library, the end of the arena's
//! trees without a drop each, and the copy of a text into a buffer's room.
//! The arena and the operations' work, here, are
//! safe Rust over the references and slices that it hands them.

#![deny(unsafe_code, unsafe_op_in_unsafe_fn)]
#![warn(clippy::undocumented_unsafe_blocks)]

extern crate proc_macro;

#[allow(unsafe_code)]
mod boundary;

#[cfg(feature = "testing")]
pub use boundary::testing;
pub use boundary::{Library, Ops};

use boundary::{append_within_capacity, leave_to_compiler, Fill, Step, Str, Template, Tree};
use boundary::{
    ABI_VERSION, ALONE, BRACE, BRACKET, FAILED, GROUP, IDENT, JOINT, LITERAL, NONE, OK, PARENTHESIS, PUNCT,
    STEP_CLOSE, STEP_HOLE, STEP_IDENT, STEP_OPEN, STEP_PARSED, STEP_PUNCT, STEP_RUN,
};
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::panic::{self, AssertUnwindSafe};
use std::str::FromStr;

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

/// One fill of a template: its steps followed in order, at each fill. They
/// make its identifiers and puncts at the macro's use site, as the
/// compiler's parse of the text would have made them, with no call to the
/// compiler; its parsed trees are taken in order, and its holes take the
/// fills in order. Following the steps anew costs less than making a
/// template's trees once per expansion and copying them at each fill: most
/// templates are filled once, and a copy costs a debug build about what
/// making a punct does.
struct Filling<'a> {
    steps: &'a [Step],
    parsed: &'a [Tree],
    fills: &'a [Fill],
    /// The next step, parsed tree and fill.
    step: usize,
    next_parsed: usize,
    next_fill: usize,
}

impl<'a> Filling<'a> {
    fn new(shape: &'a Template, fills: &'a [Fill]) -> Filling<'a> {
        Filling { steps: shape.steps(), parsed: shape.parsed(), fills, step: 0, next_parsed: 0, next_fill: 0 }
    }

    /// Whether the next step is of `kind`.
    #[inline(always)]
    fn next_is(&self, kind: u32) -> bool {
        self.step < self.steps.len() && self.steps[self.step].kind == kind
    }

    /// The stream inside the parsed group of a run step.
    fn run(&mut self, arena: &Arena) -> Result<TokenStream, String> {
        let handle = self.next_parsed()?;
        Ok(arena.group(handle)?.stream())
    }

    /// Takes the run step that comes next: its stream, which the group or
    /// the stream that the run begins starts as. It is the template's own
    /// tokens, parsed with the expansion's other templates, copied as a
    /// stream with no tree to convert.
    fn take_run(&mut self, arena: &Arena) -> Result<TokenStream, String> {
        self.step += 1;
        self.run(arena)
    }

    fn next_parsed(&mut self) -> Result<u32, String> {
        // A plain test rather than combinators, as in `Arena::slot`.
        if self.next_parsed == self.parsed.len() {
            return Err(String::from("a template's step without its parsed tree"));
        }
        self.next_parsed += 1;
        Ok(self.parsed[self.next_parsed - 1].handle)
    }

    /// Follows the steps into `out` up to the close of the group that they
    /// are in, or to their end: whether a close ended them. Plain loops, and
    /// matches rather than `?`, which costs a call in a debug build: this
    /// runs unoptimised, on every tree of every expansion's output.
    fn fill(&mut self, arena: &mut Arena, out: &mut Vec<TokenTree>) -> Result<bool, String> {
        while self.step < self.steps.len() {
            let step = &self.steps[self.step];
            self.step += 1;
            match step.kind {
                STEP_IDENT => match utf8(step.text()) {
                    Ok(text) => out.push(TokenTree::Ident(Ident::new(text, Span::call_site()))),
                    Err(error) => return Err(error),
                },
                STEP_PUNCT => match char::from_u32(step.value) {
                    Some(ch) => {
                        let spacing =
                            if step.spacing == u32::from(JOINT) { Spacing::Joint } else { Spacing::Alone };
                        out.push(TokenTree::Punct(Punct::new(ch, spacing)));
                    }
                    None => return Err(String::from("a punct step without a character")),
                },
                STEP_PARSED => {
                    let handle = self.next_parsed()?;
                    match arena.tree(handle) {
                        Ok(tree) => out.push(tree.clone()),
                        Err(error) => return Err(error),
                    }
                }
                STEP_RUN => out.extend(self.run(arena)?),
                STEP_HOLE => {
                    if self.next_fill == self.fills.len() {
                        return Err(String::from("a template hole without its fill"));
                    }
                    self.next_fill += 1;
                    match arena.fill_hole(&self.fills[self.next_fill - 1], out) {
                        Ok(()) => {}
                        Err(error) => return Err(error),
                    }
                }
                STEP_OPEN => {
                    let delimiter = delimiter_of(step.value)?;
                    out.push(TokenTree::Group(Group::new(delimiter, self.group(arena)?)));
                }
                STEP_CLOSE => return Ok(true),
                kind => return Err(format!("{} is not a template step", kind)),
            }
        }
        Ok(false)
    }

    /// The stream of the group whose opening step came last, up to its close.
    /// An empty group costs no call to make.
    fn group(&mut self, arena: &mut Arena) -> Result<TokenStream, String> {
        if self.next_is(STEP_CLOSE) {
            self.step += 1;
            return Ok(TokenStream::new());
        }
        let start = if self.next_is(STEP_RUN) { Some(self.take_run(arena)?) } else { None };
        // Room for what a group's steps and holes typically bring.
        let mut trees = Vec::with_capacity(16);
        if !self.fill(arena, &mut trees)? {
            return Err(String::from("a template's group opened but not closed"));
        }
        // The trees of the other steps extend the run.
        Ok(match start {
            Some(mut stream) => {
                stream.extend(trees);
                stream
            }
            None => trees.into_iter().collect(),
        })
    }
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

/// The handles of a stream's trees, as `stream_trees` hands them out: each
/// says where its tree is, the stream's index in the bits under `ENTRY` and
/// the tree's place in the stream in the lowest `ENTRY_PLACE_BITS`, so that
/// reading a stream makes no slot for each of its trees. A stream's trees are
/// made once and only ever grow (a whole part is only taken into a stream
/// without trees), so the tree stays there, and handing it out copies nothing.
const ENTRY: u32 = 1 << 31;
const ENTRY_PLACE_BITS: u32 = 16;

/// The handle of the first tree of the stream at `stream` of `length` trees,
/// whose other trees' handles follow it; none where the stream's index or its
/// length is beyond what the handles can say.
fn first_entry(stream: usize, length: usize) -> Option<u32> {
    if stream < 1 << (31 - ENTRY_PLACE_BITS) && length <= 1 << ENTRY_PLACE_BITS {
        Some(ENTRY | (stream as u32) << ENTRY_PLACE_BITS)
    } else {
        None
    }
}

enum Slot {
    /// The stream at this index of `Arena::streams`.
    Stream(usize),
    /// The tree at `index` of the trees of stream `stream`, as an entry
    /// handle says where `first_entry` cannot.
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

/// Values that the arena hands out, kept until the call ends: identifiers'
/// texts, and the trees that describe a stream. Each run of them is written
/// after the one before into buffers that never grow past their capacity, so
/// that no run moves once it is handed out. One buffer of 8 KiB holds the
/// runs of a typical expansion, where a string or a list each would cost an
/// allocation and a free.
struct Kept<T> {
    current: Vec<T>,
    /// Where the run being written begins in `current`.
    start: usize,
    full: Vec<Vec<T>>,
}

impl<T> Default for Kept<T> {
    fn default() -> Kept<T> {
        let capacity = 8192 / std::mem::size_of::<T>();
        Kept { current: Vec::with_capacity(capacity), start: 0, full: Vec::new() }
    }
}

impl<T: Copy> Kept<T> {
    /// Makes room for `more` values in the run being written. Where the
    /// buffer has none, the run moves to a new one with the room, and the
    /// full one keeps the runs before it.
    #[inline(always)]
    fn reserve(&mut self, more: usize) {
        if self.current.capacity() - self.current.len() < more {
            let begun = self.current.len() - self.start;
            let mut next = Vec::with_capacity(self.current.capacity().max(2 * (begun + more)));
            next.extend_from_slice(&self.current[self.start..]);
            self.current.truncate(self.start);
            self.full.push(std::mem::replace(&mut self.current, next));
            self.start = 0;
        }
    }

    /// Ends the run being written: where it is, and its length.
    fn finish(&mut self) -> (*const T, usize) {
        let run = &self.current[self.start..];
        self.start = self.current.len();
        (run.as_ptr(), run.len())
    }
}

impl Kept<u8> {
    /// Writes `text` as the next text, and gives where it is.
    fn format(&mut self, text: std::fmt::Arguments) -> Str {
        // A write into the buffers cannot fail.
        let _ = std::fmt::Write::write_fmt(self, text);
        let (ptr, len) = self.finish();
        Str { ptr, len }
    }
}

impl std::fmt::Write for Kept<u8> {
    fn write_str(&mut self, part: &str) -> std::fmt::Result {
        self.reserve(part.len());
        append_within_capacity(&mut self.current, part.as_bytes());
        Ok(())
    }
}

/// Everything one expansion call hands out. Handles are indices of `slots`
/// plus one, so that 0 stays "no handle", but for the entry handles of a
/// stream's trees (`ENTRY`); texts and tree lists are kept until the call ends,
/// and their heap buffers never move while they are kept.
#[derive(Default)]
struct Arena {
    /// What each handle is; nothing in a slot needs dropping, so that
    /// dropping the slots costs nothing per slot.
    slots: Vec<Slot>,
    streams: Vec<Stream>,
    made: Vec<TokenTree>,
    texts: Kept<u8>,
    lists: Kept<Tree>,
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

    // Inlined even in a debug build, and plain tests rather than
    // combinators: this runs unoptimised, on every handle the library passes.
    #[inline(always)]
    fn slot(&self, handle: u32) -> Result<&Slot, String> {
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
    #[inline(always)]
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

    // Inlined even in a debug build: every tree of the output that the
    // library hands back comes through here.
    #[inline(always)]
    fn tree(&self, handle: u32) -> Result<&TokenTree, String> {
        if handle & ENTRY != 0 {
            let stream = ((handle & !ENTRY) >> ENTRY_PLACE_BITS) as usize;
            let index = (handle & ((1 << ENTRY_PLACE_BITS) - 1)) as usize;
            // Slices, which a debug build indexes without a call.
            let streams: &[Stream] = &self.streams;
            if stream < streams.len() {
                let trees: &[TokenTree] = &streams[stream].trees;
                if index < trees.len() {
                    return Ok(&trees[index]);
                }
            }
            return Err(no_value(handle));
        }
        // Without `?`, as in `slot`.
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
        self.push_clones(list, &mut trees)?;
        Ok(trees)
    }

    /// Appends clones of the trees of `list` to `out` (handles only are
    /// read): up to the first handle that names no tree, where it fails.
    /// Inlined even in a debug build: most holes are filled by a list.
    #[inline(always)]
    fn push_clones(&self, list: &[Tree], out: &mut Vec<TokenTree>) -> Outcome {
        let mut at = 0;
        while at < list.len() {
            // A match rather than `?`, as in `Filling::fill`.
            match self.tree(list[at].handle) {
                Ok(tree) => out.push(tree.clone()),
                Err(error) => return Err(error),
            }
            at += 1;
        }
        Ok(())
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

    /// Describes `trees`, whose handles are `first` on, in a list kept until
    /// the call ends: its start and length. Plain loops: this runs
    /// unoptimised in a debug build, on every tree that the library reads.
    fn describe(&mut self, trees: &[TokenTree], first: u32) -> (*const Tree, usize) {
        self.lists.reserve(trees.len());
        let mut index = 0;
        while index < trees.len() {
            let tree = self.describe_tree(&trees[index], first + index as u32);
            self.lists.current.push(tree);
            index += 1;
        }
        self.lists.finish()
    }

    /// Describes `tree`, whose handle is `handle`. An identifier's or a
    /// literal's text is formatted by std's own optimised code, and kept
    /// until the call ends.
    #[inline(always)]
    fn describe_tree(&mut self, tree: &TokenTree, handle: u32) -> Tree {
        match tree {
            TokenTree::Group(group) => Tree {
                handle,
                kind: GROUP,
                text: Str { ptr: std::ptr::null(), len: 0 },
                ch: 0,
                spacing: 0,
                delimiter: delimiter_number(group.delimiter()),
            },
            TokenTree::Punct(punct) => {
                let ch = punct.as_char();
                let text = match ASCII.get(ch as usize) {
                    Some(text) => Str { ptr: text, len: 1 },
                    None => self.texts.format(format_args!("{}", ch)),
                };
                let spacing = if punct.spacing() == Spacing::Joint { JOINT } else { ALONE };
                Tree { handle, kind: PUNCT, text, ch: ch as u32, spacing, delimiter: 0 }
            }
            TokenTree::Ident(ident) => {
                let text = self.texts.format(format_args!("{}", ident));
                Tree { handle, kind: IDENT, text, ch: 0, spacing: 0, delimiter: 0 }
            }
            TokenTree::Literal(literal) => {
                let text = self.texts.format(format_args!("{}", literal));
                Tree { handle, kind: LITERAL, text, ch: 0, spacing: 0, delimiter: 0 }
            }
        }
    }

    /// Keeps a tree that the library made; gives it as the library reads it.
    fn add_made(&mut self, tree: TokenTree) -> Tree {
        let described = self.describe_tree(&tree, self.slots.len() as u32 + 1);
        self.made.push(tree);
        self.add(Slot::Made(self.made.len() - 1));
        described
    }

    fn text(&mut self, text: &str) -> Str {
        self.texts.format(format_args!("{}", text))
    }
}

/// The operations of host_ops.def, each run by the operation of the same name
/// in `boundary`, with the library's arguments read: what it hands out, or why
/// it fails. Each is inlined into its operation (and into the operation that
/// does two of them in one call) even in a debug build, which inlines nothing
/// else: the split costs no call.
impl Arena {
    #[inline(always)]
    fn error_message(&mut self) -> Str {
        self.texts.format(format_args!("{}", self.last_error))
    }

    #[inline(always)]
    fn expansion_failed(&mut self, message: &[u8], span: u32) -> Outcome {
        // A message is reported whatever its bytes: one that is not UTF-8
        // loses only the bytes that are not.
        let message = String::from_utf8_lossy(message).into_owned();
        let span = if span == 0 { None } else { Some(self.span(span)?) };
        self.failures.push((message, span));
        Ok(())
    }

    #[inline(always)]
    fn stream_new(&mut self) -> u32 {
        self.add_stream(Stream::default())
    }

    /// The start and length of the list, which is kept until the call ends.
    #[inline(always)]
    fn stream_trees(&mut self, stream: u32) -> Result<(*const Tree, usize), String> {
        let stream = self.stream_index(stream)?;
        self.streams[stream].split();
        let trees = std::mem::take(&mut self.streams[stream].trees);
        let list = match first_entry(stream, trees.len()) {
            Some(first) => self.describe(&trees, first),
            None => {
                // Each tree gets the next handle, and an entry slot for it.
                let list = self.describe(&trees, self.slots.len() as u32 + 1);
                self.slots.reserve(trees.len());
                let mut index = 0;
                while index < trees.len() {
                    self.slots.push(Slot::Entry { stream, index });
                    index += 1;
                }
                list
            }
        };
        self.streams[stream].trees = trees;
        Ok(list)
    }

    #[inline(always)]
    fn stream_push_trees(&mut self, stream: u32, trees: &[Tree]) -> Outcome {
        let into = self.stream_index(stream)?;
        // Every handle is checked before the stream changes.
        let mut trees = self.trees_of(trees)?;
        self.streams[into].trees.append(&mut trees);
        Ok(())
    }

    #[inline(always)]
    fn stream_push_stream(&mut self, stream: u32, other: u32) -> Outcome {
        let into = self.stream_index(stream)?;
        let from = self.stream_index(other)?;
        if self.streams[into].is_empty() {
            // Nothing can refer into an empty stream's trees: it takes the
            // other stream as it is, whole part included.
            let (whole, trees) = (self.streams[from].whole.clone(), self.streams[from].trees.clone());
            self.streams[into] = Stream { whole, trees };
        } else {
            let mut trees = self.streams[from].split().clone();
            self.streams[into].trees.append(&mut trees);
        }
        Ok(())
    }

    #[inline(always)]
    fn stream_parse(&mut self, text: &[u8], span: u32) -> Result<u32, String> {
        let span = if span == 0 { None } else { Some(self.span(span)?) };
        let mut stream = TokenStream::from_str(utf8(text)?).map_err(|error| error.to_string())?;
        if let Some(span) = span {
            stream = respanned(stream, span);
        }
        Ok(self.add_stream(Stream::whole(stream)))
    }

    #[inline(always)]
    fn stream_fill(&mut self, stream: u32, shape: &Template, fills: &[Fill]) -> Outcome {
        let into = self.stream_index(stream)?;
        let mut filling = Filling::new(shape, fills);
        // A run that the template begins with becomes the whole part of an
        // empty stream: a new stream starts as a copy of the run's stream.
        let start = if filling.next_is(STEP_RUN) && self.streams[into].is_empty() {
            Some(filling.take_run(self)?)
        } else {
            None
        };
        let mut filled = Vec::with_capacity(shape.steps().len());
        if filling.fill(self, &mut filled)? {
            return Err(String::from("a template's group closed but not opened"));
        }
        // The fills only ever take from the stream, which is still empty
        // where it takes the run.
        if start.is_some() {
            self.streams[into].whole = start;
        }
        let trees = &mut self.streams[into].trees;
        if trees.is_empty() {
            // The filled list replaces an empty one, uncopied.
            *trees = filled;
        } else {
            trees.append(&mut filled);
        }
        Ok(())
    }

    #[inline(always)]
    fn stream_filled(&mut self, shape: &Template, fills: &[Fill]) -> Result<u32, String> {
        let stream = self.stream_new();
        self.stream_fill(stream, shape, fills)?;
        Ok(stream)
    }

    /// Appends the trees that fill a hole to `out`, each cloned once: trees
    /// the library handed out, or a stream's, moved out of one used no
    /// further.
    fn fill_hole(&mut self, fill: &Fill, out: &mut Vec<TokenTree>) -> Outcome {
        if fill.stream == 0 {
            return self.push_clones(fill.trees(), out);
        }
        let from = self.stream_index(fill.stream)?;
        self.streams[from].split();
        if fill.take != 0 {
            out.append(&mut self.streams[from].trees);
        } else {
            out.extend_from_slice(&self.streams[from].trees);
        }
        Ok(())
    }

    #[inline(always)]
    fn trees_display(&mut self, trees: &[Tree]) -> Result<Str, String> {
        let trees = self.trees_of(trees)?;
        let text = trees.into_iter().collect::<TokenStream>().to_string();
        Ok(self.text(&text))
    }

    #[inline(always)]
    fn tree_display(&mut self, tree: u32) -> Result<Str, String> {
        let text = self.tree(tree)?.to_string();
        Ok(self.text(&text))
    }

    #[inline(always)]
    fn tree_debug(&mut self, tree: u32) -> Result<Str, String> {
        let text = format!("{:?}", self.tree(tree)?);
        Ok(self.text(&text))
    }

    #[inline(always)]
    fn tree_span(&mut self, tree: u32) -> Result<u32, String> {
        let span = self.tree(tree)?.span();
        Ok(self.add(Slot::Span(span)))
    }

    #[inline(always)]
    fn group_stream(&mut self, group: u32) -> Result<u32, String> {
        let stream = self.group(group)?.stream();
        Ok(self.add_stream(Stream::whole(stream)))
    }

    #[inline(always)]
    fn group_trees(&mut self, group: u32) -> Result<(*const Tree, usize), String> {
        let stream = self.group_stream(group)?;
        self.stream_trees(stream)
    }

    #[inline(always)]
    fn group_new(&mut self, delimiter: u32, stream: u32, span: u32) -> Result<Tree, String> {
        let delimiter = delimiter_of(delimiter)?;
        let stream = self.streams[self.stream_index(stream)?].to_token_stream();
        let mut group = Group::new(delimiter, stream);
        if span != 0 {
            group.set_span(self.span(span)?);
        }
        Ok(self.add_made(TokenTree::Group(group)))
    }

    #[inline(always)]
    fn ident_new(&mut self, text: &[u8], span: u32) -> Result<Tree, String> {
        // At the place of `span`, but the macro's own to name resolution and
        // to the lints, which leave what a macro generates alone.
        let at = self.span(span)?;
        let span = if span == 0 { at } else { Span::call_site().located_at(at) };
        let ident = TokenTree::Ident(Ident::new(utf8(text)?, span));
        Ok(self.add_made(ident))
    }
}

fn utf8(text: &[u8]) -> Result<&str, String> {
    // A match rather than `map_err`, whose closure costs a call in a debug
    // build, for each identifier of a template.
    match std::str::from_utf8(text) {
        Ok(text) => Ok(text),
        Err(_) => Err(String::from("the text is not UTF-8")),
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

/// Runs one operation: a failure or a panic becomes FAILED, with its reason
/// kept for `error_message`. The body is called through a reference, not
/// made generic, so that catch_unwind's code is compiled once, not once for
/// each operation.
fn run(arena: &mut Arena, body: &mut dyn FnMut(&mut Arena) -> Outcome) -> i32 {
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

/// Runs the C++ entry of the macro at `index` of the library's registry on
/// `inputs`. Each failure becomes `compile_error!` with its message, at the
/// token at fault (or at the macro's use site), before what the library gave.
pub fn expand(library: &Library, index: usize, inputs: Vec<TokenStream>) -> TokenStream {
    let library_version = library.abi_version();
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
    let handles: Vec<u32> = inputs.into_iter().map(|input| arena.add_stream(Stream::whole(input))).collect();
    let (status, out) = library.expand(index, &mut arena, &handles);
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

#[cfg(test)]
#[path = "lib_tests.rs"]
mod tests;
