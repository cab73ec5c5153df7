//! rustc's side of the operation table (`host/host_ops.def`): a per-call arena
//! of proc_macro values behind `u32` handles, and the expansion call into C++.
//!
//! No panic may cross into C++ (rustc would abort), so every operation runs
//! under `catch_unwind` and reports a panic as a failed status. The C++ side
//! checks texts before it hands them to `Ident::new` or `TokenStream::from_str`,
//! which panic or report their own errors on text that is not valid tokens.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::os::raw::c_void;
use std::panic::{self, AssertUnwindSafe};
use std::str::FromStr;

/// Must equal `KST_ABI_VERSION` of `host/host_abi.h`.
const ABI_VERSION: u32 = 1;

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

#[repr(C)]
#[derive(Clone, Copy)]
pub struct Tree {
    handle: u32,
    kind: u32,
}

enum Slot {
    Stream(Vec<TokenTree>),
    Tree(TokenTree),
    Span(Span),
}

/// Everything one expansion call hands out. Handles are indices plus one, so
/// that 0 stays "no handle"; texts and tree lists are kept until the call ends,
/// and their heap buffers never move while they are kept.
pub struct Arena {
    slots: Vec<Slot>,
    texts: Vec<String>,
    lists: Vec<Vec<Tree>>,
    /// The reason of the last failed operation, for `error_message`.
    last_error: String,
    /// The message the library gave when the expansion failed.
    failure: Option<String>,
}

type Outcome = Result<(), String>;

impl Arena {
    fn add(&mut self, slot: Slot) -> u32 {
        self.slots.push(slot);
        self.slots.len() as u32
    }

    fn slot(&self, handle: u32) -> Result<&Slot, String> {
        (handle as usize)
            .checked_sub(1)
            .and_then(|index| self.slots.get(index))
            .ok_or_else(|| format!("no value has handle {}", handle))
    }

    fn stream(&self, handle: u32) -> Result<&Vec<TokenTree>, String> {
        match self.slot(handle)? {
            Slot::Stream(trees) => Ok(trees),
            _ => Err(format!("handle {} is not a stream", handle)),
        }
    }

    fn stream_mut(&mut self, handle: u32) -> Result<&mut Vec<TokenTree>, String> {
        self.stream(handle)?;
        match &mut self.slots[handle as usize - 1] {
            Slot::Stream(trees) => Ok(trees),
            _ => unreachable!(),
        }
    }

    fn tree(&self, handle: u32) -> Result<&TokenTree, String> {
        match self.slot(handle)? {
            Slot::Tree(tree) => Ok(tree),
            _ => Err(format!("handle {} is not a token tree", handle)),
        }
    }

    fn group(&self, handle: u32) -> Result<&Group, String> {
        match self.tree(handle)? {
            TokenTree::Group(group) => Ok(group),
            _ => Err(format!("handle {} is not a group", handle)),
        }
    }

    fn span(&self, handle: u32) -> Result<Span, String> {
        match self.slot(handle)? {
            Slot::Span(span) => Ok(*span),
            _ => Err(format!("handle {} is not a span", handle)),
        }
    }

    fn text(&mut self, text: String) -> Str {
        let str = Str { ptr: text.as_ptr(), len: text.len() };
        self.texts.push(text);
        str
    }

    fn new_stream(&mut self, stream: TokenStream) -> u32 {
        self.add(Slot::Stream(stream.into_iter().collect()))
    }
}

fn kind_of(tree: &TokenTree) -> u32 {
    match tree {
        TokenTree::Group(_) => GROUP,
        TokenTree::Ident(_) => IDENT,
        TokenTree::Punct(_) => PUNCT,
        TokenTree::Literal(_) => LITERAL,
    }
}

fn read_text<'a>(text: Str) -> Result<&'a str, String> {
    if text.len == 0 {
        return Ok("");
    }
    // The library hands over texts that it keeps alive during the operation.
    let bytes = unsafe { std::slice::from_raw_parts(text.ptr, text.len) };
    std::str::from_utf8(bytes).map_err(|_| "the text is not UTF-8".to_string())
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
    expansion_failed(message: Str) {
        arena.failure = Some(read_text(message)?.to_string());
        Ok(())
    }
    stream_new(out: *mut u32) {
        write(out, arena.add(Slot::Stream(Vec::new())));
        Ok(())
    }
    stream_trees(stream: u32, out: *mut *const Tree, count: *mut usize) {
        let trees = arena.stream(stream)?.clone();
        let list: Vec<Tree> = trees
            .into_iter()
            .map(|tree| Tree { kind: kind_of(&tree), handle: arena.add(Slot::Tree(tree)) })
            .collect();
        write(out, list.as_ptr());
        write(count, list.len());
        arena.lists.push(list);
        Ok(())
    }
    stream_push_tree(stream: u32, tree: u32) {
        let tree = arena.tree(tree)?.clone();
        arena.stream_mut(stream)?.push(tree);
        Ok(())
    }
    stream_push_stream(stream: u32, other: u32) {
        let trees = arena.stream(other)?.clone();
        arena.stream_mut(stream)?.extend(trees);
        Ok(())
    }
    stream_parse(text: Str, out: *mut u32) {
        let stream = TokenStream::from_str(read_text(text)?).map_err(|error| error.to_string())?;
        write(out, arena.new_stream(stream));
        Ok(())
    }
    stream_display(stream: u32, out: *mut Str) {
        let text = arena.stream(stream)?.iter().cloned().collect::<TokenStream>().to_string();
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
    group_delimiter(group: u32, out: *mut u32) {
        write(out, match arena.group(group)?.delimiter() {
            Delimiter::Parenthesis => 1,
            Delimiter::Brace => 2,
            Delimiter::Bracket => 3,
            Delimiter::None => 4,
        });
        Ok(())
    }
    group_stream(group: u32, out: *mut u32) {
        let stream = arena.group(group)?.stream();
        write(out, arena.new_stream(stream));
        Ok(())
    }
    punct_info(punct: u32, ch: *mut u32, spacing: *mut u32) {
        match arena.tree(punct)? {
            TokenTree::Punct(punct) => {
                write(ch, punct.as_char() as u32);
                write(spacing, if punct.spacing() == Spacing::Joint { 2 } else { 1 });
                Ok(())
            }
            _ => Err(format!("handle {} is not a punct", punct)),
        }
    }
    ident_new(text: Str, span: u32, out: *mut u32) {
        let ident = Ident::new(read_text(text)?, arena.span(span)?);
        write(out, arena.add(Slot::Tree(TokenTree::Ident(ident))));
        Ok(())
    }
}

extern "C" {
    fn kst_abi_version() -> u32;
    fn kst_expand(index: usize, host: *const Ops, inputs: *const u32, input_count: usize, out: *mut u32) -> i32;
}

/// Runs the C++ entry of the macro at `index` of the registry on `inputs`.
/// A failure becomes `compile_error!` with its message, at the macro's use site.
pub fn expand(index: usize, inputs: Vec<TokenStream>) -> TokenStream {
    let library_version = unsafe { kst_abi_version() };
    if library_version != ABI_VERSION {
        return compile_error(&format!(
            "kestrelon_macro is built from mismatched parts: its library speaks version {} of the \
             token interface, its compiler shim version {}",
            library_version, ABI_VERSION
        ));
    }
    let mut arena = Arena {
        slots: Vec::new(),
        texts: Vec::new(),
        lists: Vec::new(),
        last_error: String::new(),
        failure: None,
    };
    let handles: Vec<u32> = inputs.into_iter().map(|stream| arena.new_stream(stream)).collect();
    let ops = Ops::new(&mut arena);
    let mut out = 0;
    let status = unsafe { kst_expand(index, &ops, handles.as_ptr(), handles.len(), &mut out) };
    if status == OK {
        if let Ok(trees) = arena.stream(out) {
            return trees.iter().cloned().collect();
        }
    }
    let message = arena.failure.take().unwrap_or_else(|| {
        "kestrelon_macro: the expansion failed without giving a reason".to_string()
    });
    compile_error(&message)
}

/// `compile_error!("message");` at the macro's use site.
fn compile_error(message: &str) -> TokenStream {
    let span = Span::call_site();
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
