//! The pure-Rust baseline of kestrelon_macro's benchmarks: `main`, `test` and
//! `CapabilityTrait` as a proc-macro author writes them with std and
//! proc_macro alone (no crates, no build script). It makes the C++ library's
//! checks, in the same order, with the same messages at the same tokens, and
//! gives the same output: code from the same templates, each parsed once per
//! expansion with `TokenStream::from_str`, whose `$holes` take the user's own
//! token trees, so that spans, editions and invisible groups survive. Reading
//! looks through invisible groups; copying keeps them whole.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::collections::HashSet;
use std::fmt::{self, Display};
use std::rc::Rc;
use std::slice::from_ref;
use std::str::FromStr;

// ---- Failures ----------------------------------------------------------------

/// A failed check: its message, whether the macro's bracketed name goes first
/// (a macro's own fixed messages stand as written), and the token at fault.
struct Failure {
    message: String,
    generic: bool,
    span: Span,
}

type Result<T> = std::result::Result<T, Failure>;

fn fail<T>(message: String, span: Span) -> Result<T> {
    Err(Failure { message, generic: true, span })
}

fn fail_exactly<T>(message: &str, span: Span) -> Result<T> {
    Err(Failure { message: message.to_string(), generic: false, span })
}

/// Fails with "expected WHAT, found `TEXT`" at the token found, or with
/// "unexpected end of input, expected WHAT" at `end`.
fn fail_expected<T>(what: &dyn Display, found: Option<&TokenTree>, end: Span) -> Result<T> {
    match found {
        None => fail(format!("unexpected end of input, expected {}", what), end),
        Some(tree) => fail(format!("expected {}, found `{}`", what, Shown(from_ref(tree))), tree.span()),
    }
}

/// Fails as fail_expected, with what the cursor shows next.
fn fail_before<T>(cursor: &mut Cursor, what: &dyn Display) -> Result<T> {
    let end = cursor.end;
    fail_expected(what, cursor.peek(), end)
}

/// The expansion's output: `compile_error!("...");` at the token at fault for
/// each failure, then what the macro gave.
fn finish(prefix: &str, failures: Vec<Failure>, output: Vec<TokenTree>) -> TokenStream {
    let mut trees = Vec::new();
    for failure in failures {
        let message = if failure.generic { format!("{} {}", prefix, failure.message) } else { failure.message };
        let span = failure.span;
        let mut literal = Literal::string(&message);
        literal.set_span(span);
        let mut group = Group::new(Delimiter::Parenthesis, TokenTree::Literal(literal).into());
        group.set_span(span);
        let mut bang = Punct::new('!', Spacing::Alone);
        bang.set_span(span);
        let mut semi = Punct::new(';', Spacing::Alone);
        semi.set_span(span);
        let name = Ident::new("compile_error", span);
        trees.extend([TokenTree::from(name), bang.into(), group.into(), semi.into()]);
    }
    trees.extend(output);
    trees.into_iter().collect()
}

// ---- Excerpts ----------------------------------------------------------------

/// What a message shows of a token: at most this many characters of its
/// text, then `...`, so that a message stays small however large the token is.
const EXCERPT_LENGTH: usize = 100;

/// Takes text until EXCERPT_LENGTH characters are in, and notes whether any
/// was left out.
#[derive(Default)]
struct Excerpt {
    out: String,
    characters: usize,
    cut: bool,
}

impl Excerpt {
    fn add(&mut self, text: &str) {
        for c in text.chars() {
            if self.characters == EXCERPT_LENGTH {
                self.cut = true;
                return;
            }
            self.out.push(c);
            self.characters += 1;
        }
    }

    fn finish(mut self) -> String {
        if self.cut {
            self.out.push_str("...");
        }
        self.out
    }
}

fn excerpt_text(text: &str) -> String {
    let mut out = Excerpt::default();
    out.add(text);
    out.finish()
}

/// A name in a message, as an excerpt, made when the message is.
struct Cut<'a>(&'a str);

impl Display for Cut<'_> {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str(&excerpt_text(self.0))
    }
}

/// Trees in a message, as an excerpt, made when the message is.
struct Shown<'a>(&'a [TokenTree]);

impl Display for Shown<'_> {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str(&excerpt(self.0))
    }
}

/// A token of an excerpt's print.
#[derive(Clone, Copy, PartialEq)]
enum Printed {
    Nothing,
    Ident,
    Punct,
    Literal,
    Open,
    Close,
}

/// What the spacing of the next token depends on of the one before it.
struct Token {
    kind: Printed,
    text: String,
    ch: char,
    joint: bool,
    ends_path_separator: bool, // the second `:` of `::`
}

impl Token {
    fn is_punct(&self, c: char) -> bool {
        self.kind == Printed::Punct && self.ch == c
    }

    /// An identifier that rustc's printer joins to the `(` or `!` after it.
    fn joins_call(&self) -> bool {
        self.kind == Printed::Ident
            && (!RESERVED.contains(&self.text.as_str()) || matches!(self.text.as_str(), "fn" | "Self" | "pub"))
    }
}

/// Whether a space goes between two tokens of an excerpt: between any two,
/// but where Rust is written without one (`fn(x: &u8) -> Vec<u8>`).
fn spaced_apart(before: &Token, after: &Token) -> bool {
    if before.kind == Printed::Nothing {
        return false;
    }
    if before.kind == Printed::Open {
        return before.ch == '{' && after.kind != Printed::Close;
    }
    if after.kind == Printed::Close {
        return after.ch == '}' && before.kind != Printed::Open;
    }
    if before.kind == Printed::Punct {
        if before.joint || before.ends_path_separator {
            return false;
        }
        let c = before.ch;
        if c == '<' || c == '&' {
            return false;
        }
        if (c == '.' || c == '$') && after.kind == Printed::Ident || c == '.' && after.kind == Printed::Literal {
            return false;
        }
        if c == '*' && after.kind == Printed::Ident && (after.text == "const" || after.text == "mut") {
            return false;
        }
        let call = after.kind == Printed::Open && (after.ch == '(' || after.ch == '[');
        if call && (c == '!' || c == '#' && after.ch == '[') {
            return false;
        }
    }
    if after.kind == Printed::Punct {
        let c = after.ch;
        if (c == ',' || c == ';') && !before.is_punct(',') && !before.is_punct(';') {
            return false;
        }
        let word_before = before.kind != Printed::Punct;
        if word_before && (c == ':' || c == '.') {
            return false;
        }
        if c == '>' && (word_before || before.is_punct('>')) {
            return false;
        }
        if c == '<' && before.kind == Printed::Ident {
            return false;
        }
        if c == '!' && before.joins_call() {
            return false;
        }
    }
    !(after.kind == Printed::Open && after.ch == '(' && before.joins_call())
}

/// The text of trees as Rust is written, up to the excerpt's end, printed
/// with a stack of its own: never proc_macro's print of a whole group, which
/// takes time, memory and stack that grow with the group.
fn excerpt(trees: &[TokenTree]) -> String {
    let mut out = Excerpt::default();
    // Each open group's trees, and its closing delimiter (none for the trees
    // themselves and an invisible group).
    let mut levels = vec![(trees.iter().cloned().collect::<TokenStream>().into_iter(), None)];
    let mut before =
        Token { kind: Printed::Nothing, text: String::new(), ch: ' ', joint: false, ends_path_separator: false };
    while !out.cut {
        let level = match levels.last_mut() {
            Some(level) => level,
            None => break,
        };
        let mut now =
            Token { kind: Printed::Nothing, text: String::new(), ch: ' ', joint: false, ends_path_separator: false };
        match level.0.next() {
            None => match levels.pop().and_then(|(_, close)| close) {
                Some(close) => {
                    now.kind = Printed::Close;
                    now.ch = close;
                }
                None => continue,
            },
            Some(TokenTree::Group(group)) => {
                let delimiters = match group.delimiter() {
                    Delimiter::Parenthesis => Some(('(', ')')),
                    Delimiter::Brace => Some(('{', '}')),
                    Delimiter::Bracket => Some(('[', ']')),
                    Delimiter::None => None,
                };
                // An invisible group prints as its contents, spaced as if they
                // stood in its place.
                levels.push((group.stream().into_iter(), delimiters.map(|(_, close)| close)));
                match delimiters {
                    Some((open, _)) => {
                        now.kind = Printed::Open;
                        now.ch = open;
                    }
                    None => continue,
                }
            }
            Some(TokenTree::Punct(punct)) => {
                now.kind = Printed::Punct;
                now.ch = punct.as_char();
                now.joint = punct.spacing() == Spacing::Joint;
                now.ends_path_separator = now.ch == ':' && before.is_punct(':') && before.joint;
            }
            Some(TokenTree::Ident(ident)) => {
                now.kind = Printed::Ident;
                now.text = ident.to_string();
            }
            Some(TokenTree::Literal(literal)) => {
                now.kind = Printed::Literal;
                now.text = literal.to_string();
            }
        }
        if matches!(now.kind, Printed::Punct | Printed::Open | Printed::Close) {
            now.text = now.ch.to_string();
        }
        if spaced_apart(&before, &now) {
            out.add(" ");
        }
        out.add(&now.text);
        before = now;
    }
    out.finish()
}

/// How many trees of a group the copy whose debug text debug_excerpt shows
/// keeps, in the order they are written: each tree's debug text begins with
/// more than ten characters of its own before the next tree's.
const DEBUG_TREES: usize = 16;

/// proc_macro's debug text of a tree, cut as an excerpt is; a group's is that
/// of a copy of its first trees only.
fn debug_excerpt(tree: &TokenTree) -> String {
    let group = match tree {
        TokenTree::Group(group) => group,
        _ => return excerpt_text(&format!("{:?}", tree)),
    };
    // Each open group, its trees, and its copy so far.
    let mut levels = vec![(group.clone(), group.stream().into_iter(), Vec::new())];
    let mut kept = 1;
    loop {
        let level = levels.last_mut().expect("a group is open");
        let next = if kept == DEBUG_TREES { None } else { level.1.next() };
        match next {
            None => {
                let (original, _, trees) = levels.pop().expect("a group is open");
                let mut copy = Group::new(original.delimiter(), trees.into_iter().collect());
                copy.set_span(original.span());
                match levels.last_mut() {
                    Some(outer) => outer.2.push(copy.into()),
                    None => return excerpt_text(&format!("{:?}", TokenTree::Group(copy))),
                }
            }
            Some(next) => {
                kept += 1;
                match next {
                    TokenTree::Group(inner) => {
                        let trees = inner.stream().into_iter();
                        levels.push((inner, trees, Vec::new()));
                    }
                    leaf => level.2.push(leaf),
                }
            }
        }
    }
}

// ---- Reading -----------------------------------------------------------------

#[derive(Clone)]
struct Frame {
    trees: Rc<[TokenTree]>,
    index: usize,
}

impl Frame {
    fn new(stream: TokenStream) -> Frame {
        Frame { trees: stream.into_iter().collect(), index: 0 }
    }
}

/// A peekable cursor over a stream's trees that reads as rustc's parser does:
/// an invisible group (what `macro_rules!` wraps a `$x:ty` or `$x:vis` in) is
/// looked through. A tree taken with next_tree(), or left for take_rest(), is
/// an invisible group whole, unless reading took a tree from inside it.
#[derive(Clone)]
struct Cursor {
    top: Frame,
    /// The frames of the invisible groups around `top`, outermost first.
    outer: Vec<Frame>,
    /// Where a missing token is reported: the group around the trees, or the
    /// macro's use site.
    end: Span,
}

impl Cursor {
    fn new(stream: TokenStream, end: Span) -> Cursor {
        Cursor::over(stream.into_iter().collect(), end)
    }

    fn over(trees: Rc<[TokenTree]>, end: Span) -> Cursor {
        Cursor { top: Frame { trees, index: 0 }, outer: Vec::new(), end }
    }

    /// Leaves the frames that are done, and enters invisible groups when
    /// `enter`, so that the top frame's next tree is the next token (or tree).
    fn settle(&mut self, enter: bool) {
        loop {
            if self.top.index == self.top.trees.len() {
                match self.outer.pop() {
                    None => return,
                    Some(outer) => self.top = Frame { index: outer.index + 1, ..outer },
                }
                continue;
            }
            if !enter {
                if self.top.index != 0 || self.outer.is_empty() {
                    return;
                }
                // Nothing was taken from inside: the group stays whole.
                self.top = self.outer.pop().expect("an outer frame");
                continue;
            }
            let inner = match &self.top.trees[self.top.index] {
                TokenTree::Group(group) if group.delimiter() == Delimiter::None => Frame::new(group.stream()),
                _ => return,
            };
            self.outer.push(std::mem::replace(&mut self.top, inner));
        }
    }

    fn shown(&mut self, enter: bool) -> Option<&TokenTree> {
        self.settle(enter);
        self.top.trees.get(self.top.index)
    }

    fn taken(&mut self, enter: bool) -> Option<TokenTree> {
        let tree = self.shown(enter).cloned();
        self.top.index += tree.is_some() as usize;
        tree
    }

    /// The next token, inside invisible groups.
    fn peek(&mut self) -> Option<&TokenTree> {
        self.shown(true)
    }

    fn next(&mut self) -> Option<TokenTree> {
        self.taken(true)
    }

    /// The next tree as written.
    fn peek_tree(&mut self) -> Option<&TokenTree> {
        self.shown(false)
    }

    fn next_tree(&mut self) -> Option<TokenTree> {
        self.taken(false)
    }

    fn at_end(&mut self) -> bool {
        self.peek_tree().is_none()
    }

    /// Appends every tree not taken yet, as written.
    fn take_rest(&mut self, out: &mut Vec<TokenTree>) {
        loop {
            self.settle(false);
            out.extend_from_slice(&self.top.trees[self.top.index..]);
            self.top.index = self.top.trees.len();
            if self.outer.is_empty() {
                return;
            }
        }
    }
}

fn take(cursor: &mut Cursor, what: &dyn Display) -> Result<TokenTree> {
    match cursor.next() {
        Some(tree) => Ok(tree),
        None => fail_expected(what, None, cursor.end),
    }
}

/// Takes the next token only when it is a group.
fn next_group(cursor: &mut Cursor) -> Option<Group> {
    if !matches!(cursor.peek(), Some(TokenTree::Group(_))) {
        return None;
    }
    match cursor.next() {
        Some(TokenTree::Group(group)) => Some(group),
        _ => None,
    }
}

fn take_group(cursor: &mut Cursor, what: &dyn Display) -> Result<Group> {
    match next_group(cursor) {
        Some(group) => Ok(group),
        None => fail_before(cursor, what),
    }
}

/// The display text of an identifier, punct or literal; a group's is none, as
/// a group is only ever shown in an excerpt.
fn text_of(tree: &TokenTree) -> Option<String> {
    match tree {
        TokenTree::Group(_) => None,
        leaf => Some(leaf.to_string()),
    }
}

fn expect_word(tree: &TokenTree, word: &str) -> Result<()> {
    if text_of(tree).as_deref() != Some(word) {
        return fail_expected(&format_args!("`{}`", word), Some(tree), Span::call_site());
    }
    Ok(())
}

fn take_word(cursor: &mut Cursor, word: &str) -> Result<TokenTree> {
    let tree = take(cursor, &format_args!("`{}`", word))?;
    expect_word(&tree, word)?;
    Ok(tree)
}

/// Takes the next token, which must be an identifier: a token of another kind
/// fails with the macro's own message `not_an_identifier`.
fn take_ident(cursor: &mut Cursor, what: &str, not_an_identifier: &str) -> Result<TokenTree> {
    let tree = take(cursor, &what)?;
    if !matches!(tree, TokenTree::Ident(_)) {
        return fail_exactly(not_an_identifier, tree.span());
    }
    Ok(tree)
}

fn is_punct(tree: &TokenTree, ch: char) -> bool {
    matches!(tree, TokenTree::Punct(punct) if punct.as_char() == ch)
}

fn is_word(tree: Option<&TokenTree>, word: &str) -> bool {
    matches!(tree, Some(TokenTree::Ident(ident)) if ident.to_string() == word)
}

fn trees_of(group: &Group) -> Vec<TokenTree> {
    group.stream().into_iter().collect()
}

/// The tree that `tree` is as a reader sees it: an invisible group with one
/// tree inside is that tree, however deep.
fn tree_seen(tree: &TokenTree) -> TokenTree {
    if let TokenTree::Group(group) = tree {
        if group.delimiter() == Delimiter::None {
            let mut trees = group.stream().into_iter();
            if let (Some(only), None) = (trees.next(), trees.next()) {
                return tree_seen(&only);
            }
        }
    }
    tree.clone()
}

/// The group that `tree` is as a reader sees it.
fn group_seen(tree: &TokenTree) -> Option<Group> {
    match tree_seen(tree) {
        TokenTree::Group(group) => Some(group),
        _ => None,
    }
}

/// Tracks angle brackets: `<` opens, `>` closes but for the `>` of `->`.
#[derive(Default)]
struct Angles {
    depth: i64,
    after_minus: bool,
}

impl Angles {
    fn see(&mut self, tree: &TokenTree) {
        let mut minus = false;
        if let TokenTree::Punct(punct) = tree {
            match punct.as_char() {
                '<' => self.depth += 1,
                '>' if !self.after_minus => self.depth -= 1,
                '-' => minus = true,
                _ => {}
            }
        }
        self.after_minus = minus;
    }
}

/// Takes a literal's display text, without its first and last character when
/// it begins with a double quote; nothing is unescaped.
fn next_literal_text(cursor: &mut Cursor) -> Option<String> {
    let mut literal = match cursor.peek() {
        Some(TokenTree::Literal(literal)) => literal.to_string(),
        _ => return None,
    };
    if literal.starts_with('"') {
        // The opening quote, and the closing quote or the end of a suffix.
        let mut inner = literal.chars();
        inner.next();
        inner.next_back();
        literal = inner.as_str().to_string();
    }
    cursor.next();
    Some(literal)
}

/// Whether `text` is one plain identifier. Std has no Unicode identifier
/// tables: past ASCII, letters and digits stand in for them.
fn is_identifier(text: &str) -> bool {
    let mut chars = text.chars();
    let first = chars.next().is_some_and(|c| c == '_' || c.is_alphabetic());
    first && chars.all(|c| c == '_' || c.is_alphanumeric())
}

/// A new identifier made from `original`, at its place but the macro's own
/// to the lints, so that a lint that the user's name draws is not drawn again.
fn replacement_ident(text: &str, original: &TokenTree) -> Result<TokenTree> {
    if !is_identifier(text) {
        return fail(format!("`{}` is not a valid identifier", Cut(text)), original.span());
    }
    Ok(Ident::new(text, Span::call_site().located_at(original.span())).into())
}

// ---- Templates ---------------------------------------------------------------

/// A template's tree: as parsed, a `$hole`, or a group that holds a hole.
enum Piece {
    Tree(TokenTree),
    Hole(String),
    Group(Delimiter, Vec<Piece>),
}

/// Generated code: the library's own source text, in which `$name` marks a
/// hole. The text has no character literal, and a space parts a hole from
/// punctuation before it (`a:: $b`). Parsed once per expansion, it is filled
/// as often as needed; only the groups that hold a hole are read and made anew.
struct Template(Vec<Piece>);

/// What fills a hole, by the hole's name.
type Holes<'a> = [(&'a str, &'a [TokenTree])];

impl Template {
    fn parse(text: &str) -> Template {
        let holed = holed_groups(text);
        Template(pieces(parse(text), &holed, &mut 0))
    }

    fn fill(&self, out: &mut Vec<TokenTree>, holes: &Holes) {
        fill_pieces(&self.0, holes, out);
    }

    fn filled(&self, holes: &Holes) -> Vec<TokenTree> {
        let mut out = Vec::new();
        self.fill(&mut out, holes);
        out
    }
}

/// The library's own code, which forms valid tokens.
fn parse(text: &str) -> Vec<TokenTree> {
    TokenStream::from_str(text).expect("the library's code forms valid tokens").into_iter().collect()
}

/// For each group of a template's text, in the order they open: whether it
/// holds a hole, and how many groups it holds, however deep.
fn holed_groups(text: &str) -> Vec<(bool, usize)> {
    let mut groups: Vec<(bool, usize)> = Vec::new();
    let mut open = Vec::new();
    let mut bytes = text.bytes();
    while let Some(byte) = bytes.next() {
        match byte {
            b'"' => {
                while let Some(byte) = bytes.next() {
                    match byte {
                        b'\\' => {
                            bytes.next();
                        }
                        b'"' => break,
                        _ => {}
                    }
                }
            }
            b'(' | b'[' | b'{' => {
                open.push(groups.len());
                groups.push((false, 0));
            }
            b')' | b']' | b'}' => {
                let group = open.pop().expect("a balanced template");
                groups[group].1 = groups.len() - group - 1;
            }
            b'$' => open.iter().for_each(|&group| groups[group].0 = true),
            _ => {}
        }
    }
    groups
}

fn pieces(trees: Vec<TokenTree>, holed: &[(bool, usize)], group: &mut usize) -> Vec<Piece> {
    let mut out = Vec::with_capacity(trees.len());
    let mut trees = trees.into_iter();
    while let Some(tree) = trees.next() {
        out.push(match tree {
            TokenTree::Punct(ref dollar) if dollar.as_char() == '$' => match trees.next() {
                Some(TokenTree::Ident(name)) => Piece::Hole(name.to_string()),
                _ => panic!("a `$` in a template begins a hole"),
            },
            TokenTree::Group(inner) => {
                let (holds_hole, inside) = holed[*group];
                *group += 1;
                if holds_hole {
                    Piece::Group(inner.delimiter(), pieces(trees_of(&inner), holed, group))
                } else {
                    *group += inside;
                    Piece::Tree(TokenTree::Group(inner))
                }
            }
            tree => Piece::Tree(tree),
        });
    }
    out
}

fn fill_pieces(pieces: &[Piece], holes: &Holes, out: &mut Vec<TokenTree>) {
    for piece in pieces {
        match piece {
            Piece::Tree(tree) => out.push(tree.clone()),
            Piece::Hole(name) => match holes.iter().find(|(hole, _)| hole == name) {
                Some((_, trees)) => out.extend_from_slice(trees),
                None => panic!("the template hole `{}` has no tokens", name),
            },
            Piece::Group(delimiter, inside) => {
                let mut trees = Vec::new();
                fill_pieces(inside, holes, &mut trees);
                out.push(Group::new(*delimiter, trees.into_iter().collect()).into());
            }
        }
    }
}

// ---- What main and test read alike ---------------------------------------------

/// What an attribute is, for where it goes.
#[derive(Clone, Copy, PartialEq)]
enum Kind {
    Doc,    // `doc`, a doc comment included
    Config, // `cfg`, `cfg_attr`
    Lint,   // `allow`, `warn`, `deny`, `forbid`
    Expect, // `expect`, which must be fulfilled where it stands
    Test,   // `test` alone, the test harness's own
    Option, // `kestrelon(...)`, an option of `main`
    Macro,  // `kestrelon::main(...)`, `kestrelon::test`: another of this crate's macros
    Other,
}

/// One outer attribute: `#`, its `[...]` (missing after a `#` alone) and, in
/// the body, the attribute's name and a cursor after it.
struct Attribute {
    hash: TokenTree,
    body: Option<Group>,
    kind: Kind,
    name: Option<TokenTree>,
    after_name: Option<Cursor>,
}

impl Attribute {
    /// Appends the attribute as written; a `#` alone carries nothing.
    fn push_to(&self, out: &mut Vec<TokenTree>) {
        if let Some(body) = &self.body {
            out.extend([self.hash.clone(), body.clone().into()]);
        }
    }
}

/// Takes the next outer attribute, when the next token is punctuation: it
/// must be `#`, and its `[...]` must follow when `body_required`.
fn next_attribute(item: &mut Cursor, body_required: bool) -> Result<Option<Attribute>> {
    let hash = match item.peek() {
        Some(hash @ TokenTree::Punct(_)) => hash.clone(),
        _ => return Ok(None),
    };
    expect_word(&hash, "#")?;
    item.next();
    let body = match next_group(item) {
        Some(body) => body,
        None if body_required => return fail_before(item, &"an attribute `[...]` after `#`"),
        None => return Ok(Some(Attribute { hash, body: None, kind: Kind::Other, name: None, after_name: None })),
    };
    let mut inside = Cursor::new(body.stream(), body.span());
    let name = inside.next();
    let kind = match &name {
        Some(TokenTree::Ident(name)) => match name.to_string().as_str() {
            "doc" => Kind::Doc,
            "cfg" | "cfg_attr" => Kind::Config,
            "allow" | "warn" | "deny" | "forbid" => Kind::Lint,
            "expect" => Kind::Expect,
            // `#[test]` alone is the harness's; `#[test::x]` or `#[test(...)]` another's.
            "test" if inside.at_end() => Kind::Test,
            // `#[kestrelon::...]`: a path, where an option has its group.
            "kestrelon" if inside.peek().is_some_and(|next| is_punct(next, ':')) => Kind::Macro,
            "kestrelon" => Kind::Option,
            _ => Kind::Other,
        },
        _ => Kind::Other,
    };
    Ok(Some(Attribute { hash, body: Some(body), kind, name, after_name: Some(inside) }))
}

/// Fails for an attribute of kind Macro: a function takes one of this crate's
/// macros.
fn refuse_second_macro<T>(attribute: &Attribute) -> Result<T> {
    let mut path = attribute.after_name.clone().expect("a name was read");
    path.next();
    path.next();
    let macro_name = match path.peek() {
        Some(name @ TokenTree::Ident(_)) => excerpt(from_ref(name)),
        _ => "...".to_string(),
    };
    let message = format!("a function takes one attribute of this crate, found `#[kestrelon::{}]` too", macro_name);
    fail(message, attribute.name.as_ref().expect("a name was read").span())
}

/// A macro's own messages about the function it is on.
struct FunctionMessages {
    not_async: &'static str,
    not_fn: &'static str,
    no_name: &'static str,
}

/// `async fn NAME`, the function's start.
struct FunctionStart {
    async_word: TokenTree,
    fn_word: TokenTree,
    name: TokenTree,
}

fn read_function_start(item: &mut Cursor, messages: &FunctionMessages) -> Result<FunctionStart> {
    let async_word = take_ident(item, "`async`", messages.not_async)?;
    expect_word(&async_word, "async")?;
    let fn_word = take_ident(item, "`fn`", messages.not_fn)?;
    expect_word(&fn_word, "fn")?;
    let name = take_ident(item, "the function's name", messages.no_name)?;
    Ok(FunctionStart { async_word, fn_word, name })
}

/// What a function returns, by its return type.
#[derive(Clone, Copy, PartialEq)]
enum Returns {
    Unit,  // no return type, or `()`
    Never, // `!`
    Value, // any other type, taken for a result
}

/// The function after its name.
struct Signature {
    /// The trees after the name as written: generic parameters, parameters,
    /// return type, `where` clause and body.
    rest: Cursor,
    return_type: Vec<TokenTree>,
    returns: Returns,
}

/// Reads `<...>` after the name: lifetimes only.
fn read_generics(item: &mut Cursor, name: &str) -> Result<()> {
    item.next(); // the `<`
    let mut angles = Angles { depth: 1, after_minus: false };
    let mut starts_parameter = true;
    while angles.depth > 0 {
        let tree = take(item, &format_args!("`>` after the generic parameters of `{}`", Cut(name)))?;
        if starts_parameter && !is_punct(&tree, '\'') && !is_punct(&tree, '>') {
            return fail(format!("`{}` cannot have generic parameters", Cut(name)), tree.span());
        }
        angles.see(&tree);
        starts_parameter = angles.depth == 1 && is_punct(&tree, ',');
    }
    Ok(())
}

fn is_body(tree: &TokenTree) -> bool {
    group_seen(tree).is_some_and(|group| group.delimiter() == Delimiter::Brace)
}

fn returns_of(type_: &[TokenTree]) -> Returns {
    if type_.len() != 1 {
        return if type_.is_empty() { Returns::Unit } else { Returns::Value };
    }
    let mut only = tree_seen(&type_[0]);
    if is_punct(&only, '!') {
        return Returns::Never;
    }
    // A parenthesised type is the type inside: `(())` is `()`, where `((),)` is a tuple.
    while let TokenTree::Group(group) = &only {
        if group.delimiter() != Delimiter::Parenthesis {
            break;
        }
        let inside = trees_of(group);
        match inside.as_slice() {
            [] => return Returns::Unit,
            [one] => only = tree_seen(one),
            _ => break,
        }
    }
    Returns::Value
}

/// Reads what follows the name of a function that is called without
/// arguments and without type annotations: no parameters, and no generic
/// parameters but lifetimes.
fn read_signature(item: &mut Cursor, name: &TokenTree) -> Result<Signature> {
    let mut signature = Signature { rest: item.clone(), return_type: Vec::new(), returns: Returns::Unit };
    let function = name.to_string();
    if item.peek().is_some_and(|next| is_punct(next, '<')) {
        read_generics(item, &function)?;
    }
    let parameters = take_group(item, &format_args!("the parameter list `(...)` of `{}`", Cut(&function)))?;
    if let Some(parameter) = parameters.stream().into_iter().next() {
        return fail(format!("`{}` cannot take parameters", Cut(&function)), parameter.span());
    }
    match item.peek() {
        None => return fail_expected(&format_args!("the body of `{}`", Cut(&function)), None, item.end),
        Some(after) if !is_punct(after, '-') => return Ok(signature),
        Some(_) => {}
    }
    item.next();
    take_word(item, ">")?;
    let mut angles = Angles::default();
    while let Some(tree) = item.peek_tree() {
        let ends = is_word(Some(tree), "where") || is_body(tree) || is_punct(tree, ';');
        if angles.depth <= 0 && ends {
            break;
        }
        angles.see(tree);
        signature.return_type.extend(item.next_tree());
    }
    signature.returns = returns_of(&signature.return_type);
    Ok(signature)
}

/// The new name of the user's function, made from its name: as defined, at
/// the user's name; as called, at the macro's use site, as the rest of the
/// generated code is.
fn new_name(text: &str, original: &TokenTree) -> Result<(TokenTree, TokenTree)> {
    let defined = replacement_ident(text, original)?;
    Ok((defined, Ident::new(text, Span::call_site()).into()))
}

/// The user's function under `new_name`: `async fn`, the new name, and the
/// rest as written.
fn renamed_function(start: &FunctionStart, new_name: &TokenTree, signature: &mut Signature) -> Vec<TokenTree> {
    let mut function = vec![start.async_word.clone(), start.fn_word.clone(), new_name.clone()];
    signature.rest.take_rest(&mut function);
    function
}

/// What an item is: a function or not, `async` or not, and its name.
#[derive(Default)]
struct ItemShape {
    function: bool,
    is_async: bool,
    name: Option<TokenTree>,
}

fn shape_of(mut item: Cursor) -> ItemShape {
    let mut is_async = false;
    while let Some(tree) = item.next() {
        if is_word(Some(&tree), "fn") {
            return ItemShape { function: true, is_async, name: item.peek().cloned() };
        }
        if is_body(&tree) {
            break;
        }
        is_async = is_async || is_word(Some(&tree), "async");
    }
    ItemShape::default()
}

/// Whether the rest of an item would fail again if it stood beside a failure
/// as written: a macro call, `path!...`, or a function without a body.
fn fails_again(mut item: Cursor) -> bool {
    let mut path = true;
    let mut function = false;
    let mut last = None;
    while let Some(tree) = item.next_tree() {
        if path && is_punct(&tree, '!') {
            return true;
        }
        path = path && (matches!(tree, TokenTree::Ident(_)) || is_punct(&tree, ':'));
        function = function || is_word(Some(&tree), "fn");
        last = Some(tree);
    }
    function && !last.is_some_and(|last| is_body(&last))
}

/// Copies the rest of a function, renamed `new_name`.
fn copy_renaming_function(item: &mut Cursor, new_name: &str, out: &mut Vec<TokenTree>) -> Result<()> {
    while !is_word(item.peek(), "fn") {
        out.extend(item.next());
    }
    out.extend(item.next());
    if let Some(name) = item.next() {
        out.push(replacement_ident(new_name, &name)?);
    }
    item.take_rest(out);
    Ok(())
}

type Expansion = Result<Vec<TokenTree>>;

/// Expands an attribute's item. On failure, the failure's error stands beside
/// the user's code in a form that adds no error of its own (or nothing, when
/// even that fails), so that an editor keeps analysing the code.
fn expand_attribute(
    prefix: &str,
    item: TokenStream,
    expand: impl FnOnce(Cursor) -> Expansion,
    after_failure: fn(Cursor) -> Expansion,
) -> TokenStream {
    let item = Cursor::new(item, Span::call_site());
    match expand(item.clone()) {
        Ok(output) => output.into_iter().collect(),
        Err(failure) => finish(prefix, vec![failure], after_failure(item).unwrap_or_default()),
    }
}

/// The attributes that a failure leaves on the user's function.
fn kept_attributes(item: &mut Cursor, left_out: &[Kind], config: &mut Vec<TokenTree>) -> Result<Vec<TokenTree>> {
    let mut kept = Vec::new();
    while let Some(attribute) = next_attribute(item, false)? {
        if !left_out.contains(&attribute.kind) {
            attribute.push_to(&mut kept);
        }
        if attribute.kind == Kind::Config {
            attribute.push_to(config);
        }
    }
    Ok(kept)
}

// ---- #[kestrelon::main] ------------------------------------------------------

/// The entry point, whose names are paths from a crate's root.
const ENTRY: &str = "$attributes $visibility fn main() { $path::Window:: $constructor($argument, $future); }";

/// What runs in the window: the user's function, called.
const FUTURE: &str = "$amain()";

/// What runs in the window for a main that never returns: the function
/// awaited in a block whose output is `()`.
const NEVER_FUTURE: &str = "async { $amain().await; }";

/// What runs in the window for a main that returns a result: an error is
/// logged, then the process exits with status 1.
const RESULT_FUTURE: &str = concat!(
    "async {",
    "  if let $error = $amain().await {",
    "    $path::logging::error!(\"Error: {:?}\", err);",
    "    #[cfg(not(target_arch = \"wasm32\"))] ::std::process::exit(1);",
    "  }",
    "}"
);

/// `::core::result::Result::Err(err)`, from the return type's first token to
/// its last, so that a type that is no result gets rustc's type error there.
fn error_pattern(return_type: &[TokenTree]) -> Vec<TokenTree> {
    let mut pattern = spanned(parse("::core::result::Result::Err"), return_type[0].span());
    let mut binding = Group::new(Delimiter::Parenthesis, parse("err").into_iter().collect());
    binding.set_span(return_type[return_type.len() - 1].span());
    pattern.push(binding.into());
    pattern
}

/// `trees`, a path, every token at `span`.
fn spanned(mut trees: Vec<TokenTree>, span: Span) -> Vec<TokenTree> {
    trees.iter_mut().for_each(|tree| tree.set_span(span));
    trees
}

/// What runs in the window for a deprecated main: the future where
/// `deprecated` is allowed, as the generated call is no use of it.
const DEPRECATED_FUTURE: &str = "{ #[allow(deprecated)] let future = $future; future }";

const RENAMED_MAIN: &str = "$attributes #[allow(clippy::unused_async)] $function";

/// What stands for the user's item when the expansion fails: a function as a
/// function (`async fn main` as `amain`, beside an empty `fn main`), any other
/// item beside a `main` that a glob import brings, which a crate's own `main`
/// shadows, from a module named after the item.
const KEPT_FUNCTION: &str = "$attributes #[allow(dead_code)] $function";
const EMPTY_MAIN: &str = "$config #[allow(dead_code)] fn main() {}";
const IMPORTED_MAIN: &str = concat!(
    "$config #[allow(dead_code)] mod $module { pub fn main() {} }",
    "$config #[allow(unused_imports)] use $module::*;"
);

const MAIN_MESSAGES: FunctionMessages = FunctionMessages {
    not_async: "[kestrelon::main] is allowed only for async functions",
    not_fn: "[kestrelon::main] is allowed only for functions",
    no_name: "[kestrelon::main] expecting main function",
};

#[proc_macro_attribute]
pub fn main(args: TokenStream, item: TokenStream) -> TokenStream {
    expand_attribute("[kestrelon::main]", item, |item| expand_main(args, item), main_after_failure)
}

/// The words that rustc 2021 reserves.
const RESERVED: &[&str] = &[
    "_", "as", "break", "const", "continue", "crate", "else", "enum", "extern", "false", "fn", "for", "if", "impl",
    "in", "let", "loop", "match", "mod", "move", "mut", "pub", "ref", "return", "self", "Self", "static", "struct",
    "super", "trait", "true", "type", "unsafe", "use", "where", "while", "async", "await", "dyn", "abstract", "become",
    "box", "do", "final", "macro", "override", "priv", "typeof", "unsized", "virtual", "yield", "try",
];

/// Whether `text` is a path: `a`, `a::b`, `::a::b`, `crate::a`, ...
fn is_path(text: &str) -> bool {
    let text = text.strip_prefix("::").unwrap_or(text);
    text.split("::").all(|segment| {
        let keyword = matches!(segment, "crate" | "self" | "super" | "Self");
        is_identifier(segment) && (keyword || !RESERVED.contains(&segment))
    })
}

/// Reads `kestrelon(KEY = "VALUE")` after its name; gives the framework path
/// when KEY is `crate_rename`.
fn read_option(rest: &mut Cursor) -> Result<Option<Vec<TokenTree>>> {
    let options = take_group(rest, &"`(...)` after `kestrelon`")?;
    let mut option = Cursor::new(options.stream(), options.span());
    let key = take(&mut option, &"an option name inside `kestrelon(...)`")?;
    if option.next().is_none() {
        return Ok(None); // a key alone sets nothing
    }
    let literal = option.peek().cloned();
    let value = match next_literal_text(&mut option) {
        Some(value) => value,
        None => {
            let what = format!("a string literal as the value of `{}`", Shown(from_ref(&key)));
            return fail_before(&mut option, &what);
        }
    };
    if text_of(&key).as_deref() != Some("crate_rename") {
        return Ok(None);
    }
    let literal = literal.expect("a literal was read");
    let text = literal.to_string();
    let path = if text.starts_with('"') && is_path(&value) { TokenStream::from_str(&value).ok() } else { None };
    match path {
        // Where its value is written, so that an error about it is there.
        Some(path) => Ok(Some(spanned(path.into_iter().collect(), literal.span()))),
        None => {
            let message = format!(
                "the `crate_rename` value `{}` is not a path, such as \"engine\" or \"crate::engine\"",
                Cut(&text)
            );
            fail(message, literal.span())
        }
    }
}

/// Whether a `::` comes next.
fn separator(cursor: &mut Cursor) -> bool {
    let mut after = cursor.clone();
    match after.next() {
        Some(TokenTree::Punct(colon)) if colon.as_char() == ':' && colon.spacing() == Spacing::Joint => {
            after.peek().is_some_and(|second| is_punct(second, ':'))
        }
        _ => false,
    }
}

/// The window's constructor and its first argument: a title literal, or the
/// path of a function that returns `Conf`.
fn parse_window_argument(args: TokenStream) -> Result<(TokenTree, Vec<TokenTree>)> {
    let mut cursor = Cursor::new(args, Span::call_site());
    let first = match cursor.peek() {
        Some(first) => first.clone(),
        None => return fail_exactly("No argument! Place function returned `Conf`", Span::call_site()),
    };
    let mut argument = Vec::new();
    let constructor;
    let what; // the argument, for a message about what follows it
    if let TokenTree::Literal(_) = first {
        constructor = "new";
        argument.extend(cursor.next());
        what = format!("the window's title {}", Shown(from_ref(&first)));
    } else if matches!(first, TokenTree::Ident(_)) || separator(&mut cursor) {
        constructor = "from_config";
        loop {
            if separator(&mut cursor) {
                argument.extend(cursor.next());
                argument.extend(cursor.next());
            }
            let segment = cursor.next();
            if !matches!(segment, Some(TokenTree::Ident(_))) {
                let what = format!("a name after `{}`", Cut(&written(&argument)));
                return fail_expected(&what, segment.as_ref(), Span::call_site());
            }
            argument.extend(segment);
            if !separator(&mut cursor) {
                break;
            }
        }
        what = format!("the configuration function `{}`", Cut(&written(&argument)));
        // The call carries the name's span, so that an error about it is there.
        let mut call = Group::new(Delimiter::Parenthesis, TokenStream::new());
        call.set_span(argument[argument.len() - 1].span());
        argument.push(call.into());
    } else {
        let message = format!("Wrong argument: {}. Place function returned `Conf`", debug_excerpt(&first));
        return fail_exactly(&message, first.span());
    }
    if let Some(extra) = cursor.peek() {
        return fail(format!("unexpected `{}` after {}", Shown(from_ref(extra)), what), extra.span());
    }
    Ok((Ident::new(constructor, Span::call_site()).into(), argument))
}

/// A path as written: its tokens' texts, without the spaces of a display.
fn written(path: &[TokenTree]) -> String {
    path.iter().map(|tree| tree.to_string()).collect()
}

fn expand_main(args: TokenStream, mut item: Cursor) -> Expansion {
    // Documentation goes onto the generated `fn main`, configuration and lint
    // levels onto both functions, everything else onto the user's.
    let (mut entry_attributes, mut function_attributes) = (Vec::new(), Vec::new());
    let mut framework_path = None;
    let mut deprecated = false;
    while let Some(mut attribute) = next_attribute(&mut item, true)? {
        if attribute.name.is_none() {
            let body = attribute.body.as_ref().map_or_else(Span::call_site, Group::span);
            return fail_expected(&"an attribute name inside `#[...]`", None, body);
        }
        match attribute.kind {
            Kind::Option => {
                if let Some(path) = read_option(attribute.after_name.as_mut().expect("a name was read"))? {
                    framework_path = Some(path);
                }
            }
            Kind::Macro => return refuse_second_macro(&attribute),
            Kind::Doc => attribute.push_to(&mut entry_attributes),
            Kind::Config | Kind::Lint => {
                attribute.push_to(&mut entry_attributes);
                attribute.push_to(&mut function_attributes);
            }
            _ => {
                deprecated = deprecated || is_word(attribute.name.as_ref(), "deprecated");
                attribute.push_to(&mut function_attributes);
            }
        }
    }
    if item.peek().is_none() {
        return fail_expected(&"`async fn main`", None, item.end);
    }
    let visibility: Vec<TokenTree> =
        if is_word(item.peek(), "pub") { item.next().into_iter().collect() } else { Vec::new() };

    let start = read_function_start(&mut item, &MAIN_MESSAGES)?;
    expect_word(&start.name, "main")?;
    let (amain, amain_called) = new_name("amain", &start.name)?;
    let mut signature = read_signature(&mut item, &start.name)?;

    let (constructor, argument) = parse_window_argument(args)?;
    let path = framework_path.unwrap_or_else(|| parse("::kestrelon"));

    let function = renamed_function(&start, &amain, &mut signature);
    let (future, error) = match signature.returns {
        Returns::Unit => (FUTURE, Vec::new()),
        Returns::Never => (NEVER_FUTURE, Vec::new()),
        Returns::Value => (RESULT_FUTURE, error_pattern(&signature.return_type)),
    };
    let mut future =
        Template::parse(future).filled(&[("error", &error), ("amain", from_ref(&amain_called)), ("path", &path)]);
    if deprecated {
        future = Template::parse(DEPRECATED_FUTURE).filled(&[("future", &future)]);
    }
    let mut output = Template::parse(ENTRY).filled(&[
        ("attributes", &entry_attributes),
        ("visibility", &visibility),
        ("path", &path),
        ("constructor", from_ref(&constructor)),
        ("argument", &argument),
        ("future", &future),
    ]);
    Template::parse(RENAMED_MAIN).fill(&mut output, &[("attributes", &function_attributes), ("function", &function)]);
    Ok(output)
}

/// The user's code in a form that adds no error: a function under its new
/// name beside an empty `fn main`, so that the compiler finds a `main` and
/// none that is async, or another item beside an imported `main`.
fn main_after_failure(mut item: Cursor) -> Expansion {
    let mut config = Vec::new();
    // An option is only an attribute to the macro, and a second macro is the
    // mistake reported.
    let mut kept = kept_attributes(&mut item, &[Kind::Option, Kind::Macro], &mut config)?;
    if fails_again(item.clone()) {
        return Ok(Vec::new());
    }
    let shape = shape_of(item.clone());
    let main = is_word(shape.name.as_ref(), "main");
    let mut function = Vec::new();
    if shape.function && shape.is_async && main {
        copy_renaming_function(&mut item, "amain", &mut function)?;
    } else {
        item.take_rest(&mut function);
    }
    // A `fn main` stands as it is.
    if shape.function && main && !shape.is_async {
        kept.extend(function);
        return Ok(kept);
    }
    let mut output = if shape.function {
        Template::parse(KEPT_FUNCTION).filled(&[("attributes", &kept), ("function", &function)])
    } else {
        kept.extend(function);
        kept
    };
    if main {
        Template::parse(EMPTY_MAIN).fill(&mut output, &[("config", &config)]);
        return Ok(output);
    }
    let module = match &shape.name {
        Some(TokenTree::Ident(name)) if shape.function => format!("__kestrelon_main_{}", unraw(&name.to_string())),
        _ => "__kestrelon_main".to_string(),
    };
    let module: TokenTree = Ident::new(&module, Span::call_site()).into();
    Template::parse(IMPORTED_MAIN).fill(&mut output, &[("config", &config), ("module", from_ref(&module))]);
    Ok(output)
}

// ---- #[kestrelon::test] ------------------------------------------------------

/// The lock that every wrapped test holds for its whole run.
/// The names are paths from a crate's root, the test attribute the
/// harness's by its path.
macro_rules! test_lock {
    () => {
        concat!(
            "let _lock = unsafe {",
            "  let mutex = ::kestrelon::test::ONCE.call_once(|| {",
            "    ::kestrelon::test::MUTEX = ::core::option::Option::Some(::std::sync::Mutex::new(()));",
            "  });",
            "  ::kestrelon::test::MUTEX.as_mut().unwrap().lock()",
            "};"
        )
    };
}

const WRAPPER: &str = concat!(
    "#[::core::prelude::v1::test] $attributes fn $name() {",
    test_lock!(),
    "  ::kestrelon::Window::new(\"test\", $async_name());",
    "}"
);

/// The test of a function that returns a result returns what it returned.
const RESULT_WRAPPER: &str = concat!(
    "#[::core::prelude::v1::test] $attributes fn $name() -> $return_type {",
    test_lock!(),
    "  let result = ::std::rc::Rc::new(::std::cell::Cell::new(::core::option::Option::None));",
    "  let slot = ::core::clone::Clone::clone(&result);",
    "  ::kestrelon::Window::new(\"test\", async move {",
    "    slot.set(::core::option::Option::Some($async_name().await));",
    "  });",
    "  result.take().expect(\"the test's window closed before the test ended\")",
    "}"
);

/// The user's function, renamed, only where its test exists.
const RENAMED_TEST: &str = "#[cfg(test)] $attributes #[allow(clippy::unused_async)] $function";

const TEST_AFTER_FAILURE: &str = "$attributes #[allow(dead_code)] $function";

const TEST_MESSAGES: FunctionMessages = FunctionMessages {
    not_async: "[kestrelon::test] is allowed only for async functions",
    not_fn: "[kestrelon::test] is allowed only for functions",
    no_name: "[kestrelon::test] expecting main function",
};

#[proc_macro_attribute]
pub fn test(_args: TokenStream, item: TokenStream) -> TokenStream {
    expand_attribute("[kestrelon::test]", item, expand_test, test_after_failure)
}

fn expand_test(mut item: Cursor) -> Expansion {
    // Configuration and lint levels go onto both functions, an expectation
    // onto the async function alone, `#[test]` is the template's own, and
    // everything else belongs to the test.
    let (mut test_attributes, mut async_attributes) = (Vec::new(), Vec::new());
    while let Some(attribute) = next_attribute(&mut item, false)? {
        match attribute.kind {
            Kind::Test => {}
            Kind::Macro => return refuse_second_macro(&attribute),
            Kind::Expect => attribute.push_to(&mut async_attributes),
            Kind::Config | Kind::Lint => {
                attribute.push_to(&mut test_attributes);
                attribute.push_to(&mut async_attributes);
            }
            _ => attribute.push_to(&mut test_attributes),
        }
    }

    let start = read_function_start(&mut item, &TEST_MESSAGES)?;
    let (async_name, async_called) = new_name(&format!("{}_async", start.name), &start.name)?;
    let mut signature = read_signature(&mut item, &start.name)?;

    let function = renamed_function(&start, &async_name, &mut signature);
    let wrapper = Template::parse(if signature.returns == Returns::Unit { WRAPPER } else { RESULT_WRAPPER });
    let mut output = wrapper.filled(&[
        ("attributes", &test_attributes),
        ("name", from_ref(&start.name)),
        ("return_type", &signature.return_type),
        ("async_name", from_ref(&async_called)),
    ]);
    Template::parse(RENAMED_TEST).fill(&mut output, &[("attributes", &async_attributes), ("function", &function)]);
    Ok(output)
}

/// The function as written, as a plain function, but for `#[test]`, which
/// would be a second error, an option, which would be an unknown attribute,
/// and a second macro, the mistake reported.
fn test_after_failure(mut item: Cursor) -> Expansion {
    let attributes = kept_attributes(&mut item, &[Kind::Test, Kind::Option, Kind::Macro], &mut Vec::new())?;
    if fails_again(item.clone()) {
        return Ok(Vec::new());
    }
    let mut function = Vec::new();
    item.take_rest(&mut function);
    Ok(Template::parse(TEST_AFTER_FAILURE).filled(&[("attributes", &attributes), ("function", &function)]))
}

// ---- #[derive(CapabilityTrait)] ----------------------------------------------

/// The methods take the fields' parameters, of the fields' types, and pass
/// them on as the fields name them: what clippy finds of their number, of
/// their types' complexity and of the use of a parameter named `_x` is about
/// the fields.
const TRAIT_AND_IMPL: &str = concat!(
    "#[doc = \"Calls the struct's function pointers with the node: generated by ",
    "`#[derive(CapabilityTrait)]`.\"]",
    "#[allow(clippy::too_many_arguments, clippy::type_complexity)]",
    "pub trait $trait { $trait_methods }",
    "#[allow(clippy::used_underscore_binding)]",
    "impl $trait for NodeWith< $name> { $impl_methods }"
);

/// `$signature` is the method's parameter list, `$generics` the lifetime it
/// names where the field's type leaves one to elision, `$doc` the
/// documentation of the method of an undocumented field.
const TRAIT_METHOD: &str = "$doc $attributes fn $name $generics $signature -> $return_type;";
const IMPL_METHOD: &str = concat!(
    "$attributes fn $name $generics $signature -> $return_type {",
    "  (self.capability. $name)(self.node $arguments)",
    "}"
);
const SIGNATURE: &str = "(&self $parameters)";

/// `,` and `:` that join parameters, the lifetime `<'a>` that a method names,
/// `()`, the result of a field without one, and the documentation of the
/// method of an undocumented field.
const PARTS: &str = ", : <'a> () #[doc = \"Calls the struct's field of the same name with the node.\"]";

/// Very experimental thing for kestrelon::experimantal::scene
/// Maybe will go away in future versions
#[proc_macro_derive(CapabilityTrait)]
pub fn capability_trait_macro(item: TokenStream) -> TokenStream {
    let mut failures = Vec::new();
    match capability_trait(item, &mut failures) {
        Ok(output) => finish("[CapabilityTrait]", failures, output),
        Err(failure) => finish("[CapabilityTrait]", vec![failure], Vec::new()),
    }
}

/// The templates of one expansion, each parsed when first needed.
#[derive(Default)]
struct Templates {
    trait_method: Option<Template>,
    impl_method: Option<Template>,
    signature: Option<Template>,
    parts: Option<Vec<TokenTree>>,
}

impl Templates {
    /// `,` `:` `<` `'` `a` `>` `()` `#` `[doc = "..."]`
    fn parts(&mut self) -> &[TokenTree] {
        self.parts.get_or_insert_with(|| parse(PARTS))
    }
}

fn parsed<'a>(template: &'a mut Option<Template>, text: &str) -> &'a Template {
    template.get_or_insert_with(|| Template::parse(text))
}

/// Takes the trees, as written, up to the next comma outside angle brackets,
/// and the comma; gives them without the comma.
fn take_until_comma(cursor: &mut Cursor) -> Vec<TokenTree> {
    let mut trees = Vec::new();
    let mut angles = Angles::default();
    while let Some(tree) = cursor.next_tree() {
        if angles.depth <= 0 && is_punct(&tree, ',') {
            break;
        }
        angles.see(&tree);
        trees.push(tree);
    }
    trees
}

/// `name: Type` or `_: Type`, as opposed to a bare type such as
/// `std::time::Duration`, whose first colon is the joint half of `::`.
fn is_named(parameter: &[TokenTree]) -> bool {
    match parameter {
        [TokenTree::Ident(_), TokenTree::Punct(colon), next, ..] if colon.as_char() == ':' => {
            !(colon.spacing() == Spacing::Joint && is_punct(next, ':'))
        }
        _ => false,
    }
}

/// A parameter's type: after `name:`, or the whole of a bare type.
fn parameter_type(parameter: &[TokenTree]) -> &[TokenTree] {
    &parameter[if is_named(parameter) { 2 } else { 0 }..]
}

/// A path ending in `HandleUntyped`.
fn is_node_handle_type(type_: &[TokenTree]) -> bool {
    if let [TokenTree::Group(group)] = type_ {
        if group.delimiter() == Delimiter::None {
            return is_node_handle_type(&trees_of(group));
        }
    }
    let path = type_.iter().all(|tree| matches!(tree, TokenTree::Ident(_)) || is_punct(tree, ':'));
    path && is_word(type_.last(), "HandleUntyped")
}

fn is_lifetime_at(trees: &[TokenTree], i: usize) -> bool {
    i + 1 < trees.len() && is_punct(&trees[i], '\'') && matches!(trees[i + 1], TokenTree::Ident(_))
}

/// Where a function pointer or an `Fn` trait opens a scope whose elided
/// lifetimes are its own: `fn(...)`, `Fn(...)`, `FnMut(...)`, `FnOnce(...)`
/// and what follows their `->`, and a `for<...>` binder.
fn opens_own_scope(trees: &[TokenTree], i: usize) -> bool {
    let word = match &trees[i] {
        TokenTree::Ident(word) if i + 1 < trees.len() => word.to_string(),
        _ => return false,
    };
    match word.as_str() {
        "for" => is_punct(&trees[i + 1], '<'),
        "fn" | "Fn" | "FnMut" | "FnOnce" => {
            matches!(&trees[i + 1], TokenTree::Group(group) if group.delimiter() == Delimiter::Parenthesis)
        }
        _ => false,
    }
}

/// Past the scope that opens at `i`: a binder's `<...>`, or the parameters of
/// a function and its return type, up to a comma or `+` outside brackets.
fn past_own_scope(trees: &[TokenTree], i: usize) -> usize {
    let mut at = i + 1;
    let mut angles = Angles::default();
    if trees[i].to_string() == "for" {
        loop {
            angles.see(&trees[at]);
            at += 1;
            if at == trees.len() || angles.depth <= 0 {
                return at;
            }
        }
    }
    at += 1; // the parameters
    if at + 1 < trees.len() && is_punct(&trees[at], '-') && is_punct(&trees[at + 1], '>') {
        while at < trees.len() && !(angles.depth <= 0 && (is_punct(&trees[at], ',') || is_punct(&trees[at], '+'))) {
            angles.see(&trees[at]);
            at += 1;
        }
    }
    at
}

/// The lifetimes of types as elision counts them.
#[derive(Default)]
struct Lifetimes {
    elided: usize, // `&` without a lifetime, and `'_`
    named: usize,  // `'a`, `'static`
}

fn count_lifetimes(trees: &[TokenTree], count: &mut Lifetimes) {
    let mut i = 0;
    while i < trees.len() {
        if opens_own_scope(trees, i) {
            i = past_own_scope(trees, i);
            continue;
        }
        if is_lifetime_at(trees, i) {
            if trees[i + 1].to_string() == "_" {
                count.elided += 1;
            } else {
                count.named += 1;
            }
            i += 1;
        } else if is_punct(&trees[i], '&') && !is_lifetime_at(trees, i + 1) {
            count.elided += 1;
        } else if let TokenTree::Group(group) = &trees[i] {
            count_lifetimes(&trees_of(group), count);
        }
        i += 1;
    }
}

/// The one named lifetime of `trees`, as its two trees.
fn named_lifetime(trees: &[TokenTree]) -> Option<Vec<TokenTree>> {
    let mut i = 0;
    while i < trees.len() {
        if opens_own_scope(trees, i) {
            i = past_own_scope(trees, i);
            continue;
        }
        if is_lifetime_at(trees, i) && trees[i + 1].to_string() != "_" {
            return Some(trees[i..i + 2].to_vec());
        }
        if let TokenTree::Group(group) = &trees[i] {
            if let Some(found) = named_lifetime(&trees_of(group)) {
                return Some(found);
            }
        }
        i += 1;
    }
    None
}

/// Whether a type has bounds, `dyn A + B`: a `+` outside angle brackets.
fn has_bounds(type_: &[TokenTree]) -> bool {
    let mut angles = Angles::default();
    for tree in type_ {
        if angles.depth <= 0 && is_punct(tree, '+') {
            return true;
        }
        angles.see(tree);
    }
    false
}

/// Copies a type to `out`, with every elided lifetime outside scopes of their
/// own written as `lifetime` when one is given, and every `Self`, at any
/// depth, as `self_type`, the struct; gives whether anything changed. The
/// parser reads an invisible group that the macro gives back as if it were
/// not there, so one after `&` or `*const` whose type has bounds, `&$t` for
/// `dyn A + B`, is made a parenthesised group, which keeps its meaning.
fn copy_type(
    trees: &[TokenTree],
    lifetime: Option<&[TokenTree]>,
    self_type: &TokenTree,
    out: &mut Vec<TokenTree>,
) -> bool {
    let mut changed = false;
    let mut after_pointer = false; // after `&`, `&mut`, `&'a`, `*const`, `*mut`
    let mut own_scope_end = 0; // the trees before it are in a scope of their own
    let mut i = 0;
    while i < trees.len() {
        let pointer = after_pointer;
        after_pointer = false;
        if lifetime.is_some() && i >= own_scope_end && opens_own_scope(trees, i) {
            own_scope_end = past_own_scope(trees, i);
        }
        let named = if i >= own_scope_end { lifetime } else { None };
        if is_lifetime_at(trees, i) {
            match named {
                Some(lifetime) if trees[i + 1].to_string() == "_" => {
                    out.extend_from_slice(lifetime);
                    changed = true;
                }
                _ => out.extend_from_slice(&trees[i..i + 2]),
            }
            after_pointer = pointer;
            i += 2;
            continue;
        }
        match &trees[i] {
            tree @ TokenTree::Punct(punct) if punct.as_char() == '&' || punct.as_char() == '*' => {
                out.push(tree.clone());
                if let Some(lifetime) = named {
                    if punct.as_char() == '&' && !is_lifetime_at(trees, i + 1) {
                        out.extend_from_slice(lifetime);
                        changed = true;
                    }
                }
                after_pointer = true;
            }
            TokenTree::Group(group) => {
                let inner = trees_of(group);
                let parenthesised = group.delimiter() == Delimiter::None && pointer && has_bounds(&inner);
                let mut inside = Vec::new();
                if copy_type(&inner, named, self_type, &mut inside) || parenthesised {
                    let delimiter = if parenthesised { Delimiter::Parenthesis } else { group.delimiter() };
                    out.push(Group::new(delimiter, inside.into_iter().collect()).into());
                    changed = true;
                } else {
                    out.push(trees[i].clone());
                }
            }
            tree if is_word(Some(tree), "Self") => {
                out.push(self_type.clone());
                changed = true;
            }
            tree => {
                out.push(tree.clone());
                after_pointer = pointer && (is_word(Some(tree), "mut") || is_word(Some(tree), "const"));
            }
        }
        i += 1;
    }
    changed
}

/// The parameter lists of a field's methods.
#[derive(Default)]
struct Parameters {
    signature: Vec<TokenTree>,           // `, name: Type, ...` after `&self`
    arguments: Vec<TokenTree>,           // `, name, ...` after the node in the forwarding call
    generics: Vec<TokenTree>,            // `<'a>`, when the method names a lifetime
    return_type: Option<Vec<TokenTree>>, // the field's, with that lifetime named
}

/// An identifier's name without the `r#` of a raw one: `r#type` and `type`
/// name the same field or parameter.
fn unraw(identifier: &str) -> &str {
    identifier.strip_prefix("r#").unwrap_or(identifier)
}

/// The names that a field's types use, at any depth: the identifiers, and
/// apart from them the names of lifetimes, which a name that the methods
/// make must not repeat.
#[derive(Default)]
struct UsedNames {
    identifiers: HashSet<String>,
    lifetimes: HashSet<String>,
}

impl UsedNames {
    fn add(&mut self, trees: &[TokenTree]) {
        for (i, tree) in trees.iter().enumerate() {
            match tree {
                TokenTree::Group(group) => self.add(&trees_of(group)),
                TokenTree::Ident(ident) => {
                    let lifetime = i > 0 && is_punct(&trees[i - 1], '\'');
                    let names = if lifetime { &mut self.lifetimes } else { &mut self.identifiers };
                    names.insert(unraw(&ident.to_string()).to_string());
                }
                _ => {}
            }
        }
    }
}

/// `name`, followed by as many `_` as it takes to be none of `used`.
fn unused_name(mut name: String, used: &HashSet<String>) -> String {
    while used.contains(&name) {
        name.push('_');
    }
    name
}

fn read_parameters(
    group: &Group,
    field: &TokenTree,
    return_type: &[TokenTree],
    self_type: &TokenTree,
    templates: &mut Templates,
) -> Result<Parameters> {
    let mut split = Vec::new();
    let mut cursor = Cursor::new(group.stream(), group.span());
    while !cursor.at_end() {
        split.push(take_until_comma(&mut cursor));
    }
    let node_first = match split.first() {
        Some(node) => is_named(node) && is_node_handle_type(&node[2..]),
        None => false,
    };
    if !node_first {
        let at = split.first().and_then(|node| node.first()).map_or_else(|| group.span(), TokenTree::span);
        let group = excerpt(&[group.clone().into()]);
        let message = format!(
            "field `{}` must take the node handle first, as `node: HandleUntyped`, found `{}`",
            Shown(from_ref(field)),
            group
        );
        return fail(message, at);
    }
    // A parameter keeps its name, unless it has none, or `_`, or the name of
    // one before it: a function pointer's type may repeat a name, a method's
    // parameters may not.
    let mut kept = HashSet::new();
    let mut renamed = Vec::new(); // the positions of those that do not, in order
    for (position, parameter) in split.iter().enumerate().skip(1) {
        if parameter.is_empty() {
            let shown = excerpt(&[group.clone().into()]);
            return fail(
                format!("field `{}` has an empty parameter in `{}`", Shown(from_ref(field)), shown),
                group.span(),
            );
        }
        let own = if is_named(parameter) { unraw(&parameter[0].to_string()).to_string() } else { "_".to_string() };
        let last = position + 1 == split.len();
        let unnamed = own == "_";
        let repeated = !unnamed && if last { kept.contains(&own) } else { !kept.insert(own) };
        if unnamed || repeated {
            renamed.push(position);
        }
    }

    // The method's elision ties an elided lifetime of its result to `&self`;
    // the field's type ties it to the one lifetime of its parameters. Where
    // they differ, the method names that lifetime: a new one, `'a`, for an
    // elided one, or the one that the parameters name.
    let mut parameters = Parameters::default();
    let mut lifetime = None;
    let mut fresh = false;
    let mut in_result = Lifetimes::default();
    count_lifetimes(return_type, &mut in_result);
    if in_result.elided != 0 {
        let mut in_parameters = Lifetimes::default();
        for parameter in &split[1..] {
            count_lifetimes(parameter_type(parameter), &mut in_parameters);
        }
        fresh = in_parameters.elided == 1 && in_parameters.named == 0;
        if !fresh && in_parameters.elided == 0 && in_parameters.named == 1 {
            lifetime = split[1..].iter().find_map(|parameter| named_lifetime(parameter));
        }
    }

    // The names made are none that the field's types use, which a method's
    // lifetime or parameter would shadow or repeat.
    let mut used = UsedNames::default();
    if !renamed.is_empty() || fresh {
        for parameter in &split[1..] {
            used.add(parameter);
        }
        used.add(return_type);
    }
    let parts = templates.parts();
    if fresh {
        let name = parts[4].to_string();
        let made = unused_name(name.clone(), &used.lifetimes);
        let ident = if made == name { parts[4].clone() } else { Ident::new(&made, Span::call_site()).into() };
        let named = vec![parts[3].clone(), ident];
        parameters.generics = [&parts[2..3], &named, &parts[5..6]].concat();
        lifetime = Some(named);
    }

    for (position, parameter) in split.iter().enumerate().skip(1) {
        let name = if renamed.binary_search(&position).is_err() {
            parameter[0].clone()
        } else {
            Ident::new(&unused_name(format!("__arg{}", position), &used.identifiers), Span::call_site()).into()
        };
        parameters.signature.extend([parts[0].clone(), name.clone(), parts[1].clone()]);
        let named = if fresh { lifetime.as_deref() } else { None };
        copy_type(parameter_type(parameter), named, self_type, &mut parameters.signature);
        parameters.arguments.extend([parts[0].clone(), name]);
    }
    let mut result = Vec::new();
    if copy_type(return_type, lifetime.as_deref(), self_type, &mut result) {
        parameters.return_type = Some(result);
    }
    Ok(parameters)
}

/// The attributes that a field's methods carry: documentation, configuration
/// and lint levels onto the trait's method, configuration and lint levels onto
/// the implementation's.
#[derive(Default)]
struct FieldAttributes {
    trait_method: Vec<TokenTree>,
    impl_method: Vec<TokenTree>,
    documented: bool, // a doc comment or `doc` attribute is among them
}

/// Takes the attributes before a struct or a field: any punctuation, with the
/// group after it.
fn take_attributes(cursor: &mut Cursor) -> FieldAttributes {
    let mut kept = FieldAttributes::default();
    while let Some(hash) = cursor.peek().filter(|next| matches!(next, TokenTree::Punct(_))).cloned() {
        cursor.next();
        let body = match next_group(cursor) {
            Some(body) if is_punct(&hash, '#') && body.delimiter() == Delimiter::Bracket => body,
            _ => continue,
        };
        let word = match Cursor::new(body.stream(), Span::call_site()).next() {
            Some(TokenTree::Ident(name)) => name.to_string(),
            _ => String::new(),
        };
        let carried = matches!(word.as_str(), "cfg" | "allow" | "warn" | "deny" | "forbid");
        if word != "doc" && !carried {
            continue;
        }
        kept.documented |= word == "doc";
        kept.trait_method.extend([hash.clone(), body.clone().into()]);
        if carried {
            kept.impl_method.extend([hash, body.into()]);
        }
    }
    kept
}

/// One field's methods, in the trait and in the implementation.
#[derive(Default)]
struct Methods {
    trait_methods: Vec<TokenTree>,
    impl_methods: Vec<TokenTree>,
}

/// Takes a visibility's restriction, `(crate)` of `pub(crate)`, if one comes next.
fn take_restriction(cursor: &mut Cursor) -> Option<TokenTree> {
    match cursor.peek() {
        Some(TokenTree::Group(group)) if group.delimiter() == Delimiter::Parenthesis => cursor.next(),
        _ => None,
    }
}

/// Reads a field from its visibility up to its type, and gives its name. A
/// private or restricted field still gets its methods, so that uses of them
/// resolve.
fn read_field_name(fields: &mut Cursor, visibility: TokenTree, failures: &mut Vec<Failure>) -> Result<TokenTree> {
    let mut restriction = None;
    let name = if is_word(Some(&visibility), "pub") {
        restriction = take_restriction(fields);
        take(fields, &"a field name after `pub`")?
    } else {
        if !matches!(visibility, TokenTree::Ident(_)) {
            expect_word(&visibility, "pub")?;
        }
        visibility.clone()
    };
    if !matches!(name, TokenTree::Ident(_)) {
        return fail_expected(&"a field name", Some(&name), fields.end);
    }
    if restriction.is_some() || !is_word(Some(&visibility), "pub") {
        let span = restriction.as_ref().map_or_else(|| visibility.span(), TokenTree::span);
        failures.push(Failure {
            message: format!("field `{}` must be `pub`", Shown(from_ref(&name))),
            generic: true,
            span,
        });
    }
    take_word(fields, ":")?;
    let type_ = fields.peek().cloned();
    if type_.is_none() || type_.as_ref().is_some_and(|tree| is_punct(tree, ',')) {
        let what = format!("the type of field `{}`", Shown(from_ref(&name)));
        return fail_expected(&what, type_.as_ref(), fields.end);
    }
    Ok(name)
}

/// The struct whose fields are read: its name, which stands for `Self` in the
/// fields' types, and its body, where a field that ends early is reported.
struct Capability {
    name: TokenTree,
    body: Group,
}

/// Reads the type of the field `name`, the trees up to the comma after it,
/// and appends its methods.
fn read_field_type(
    type_: Vec<TokenTree>,
    name: &TokenTree,
    capability: &Capability,
    attributes: &FieldAttributes,
    templates: &mut Templates,
    methods: &mut Methods,
) -> Result<()> {
    let type_: Rc<[TokenTree]> = type_.into();
    let mut fields = Cursor::over(type_.clone(), capability.body.span());
    let fn_word = fields.peek().cloned().expect("a type");
    if !is_word(Some(&fn_word), "fn") {
        // A qualified or higher-ranked function pointer is one, but not of
        // the plain kind whose calls the methods forward.
        let qualified = ["unsafe", "extern", "for"].iter().any(|word| is_word(Some(&fn_word), word));
        let wanted = if qualified { "a plain `fn(...)` pointer" } else { "a function pointer" };
        let message = format!("field `{}` must be {}, found `{}`", Shown(from_ref(name)), wanted, excerpt(&type_));
        return fail(message, fn_word.span());
    }
    fields.next();
    let parameters = take_group(&mut fields, &format_args!("the parameter list of field `{}`", Shown(from_ref(name))))?;

    let mut return_type = Vec::new();
    if let Some(after) = fields.next() {
        if !is_punct(&after, '-') {
            return fail_exactly("explicit panic", after.span());
        }
        take_word(&mut fields, ">")?;
        return_type = take_until_comma(&mut fields);
        if return_type.is_empty() {
            return fail(format!("field `{}` has `->` but no return type", Shown(from_ref(name))), after.span());
        }
    }
    let read = read_parameters(&parameters, name, &return_type, &capability.name, templates)?;

    let signature = parsed(&mut templates.signature, SIGNATURE).filled(&[("parameters", &read.signature)]);
    let unit;
    let result: &[TokenTree] = if return_type.is_empty() {
        unit = [templates.parts()[6].clone()];
        &unit
    } else {
        read.return_type.as_deref().unwrap_or(&return_type)
    };
    let doc = if attributes.documented { Vec::new() } else { templates.parts()[7..].to_vec() };
    let name = from_ref(name);
    parsed(&mut templates.trait_method, TRAIT_METHOD).fill(
        &mut methods.trait_methods,
        &[
            ("doc", &doc),
            ("attributes", &attributes.trait_method),
            ("name", name),
            ("generics", &read.generics),
            ("signature", &signature),
            ("return_type", result),
        ],
    );
    parsed(&mut templates.impl_method, IMPL_METHOD).fill(
        &mut methods.impl_methods,
        &[
            ("attributes", &attributes.impl_method),
            ("name", name),
            ("generics", &read.generics),
            ("signature", &signature),
            ("return_type", result),
            ("arguments", &read.arguments),
        ],
    );
    Ok(())
}

/// Passes over the rest of a field that did not read well: up to the comma
/// after it.
fn skip_field(fields: &mut Cursor) {
    let mut angles = Angles::default();
    while let Some(tree) = fields.next() {
        if angles.depth <= 0 && is_punct(&tree, ',') {
            return;
        }
        angles.see(&tree);
    }
}

/// The trait and its implementation. A field that does not read well gets its
/// failure, and the others their methods, so that one mistake gives one error;
/// a field that rustc reports as declared twice gets no second method.
fn capability_trait(item: TokenStream, failures: &mut Vec<Failure>) -> Expansion {
    let mut cursor = Cursor::new(item, Span::call_site());
    take_attributes(&mut cursor);
    let visibility = take(&mut cursor, &"`pub`")?;
    // A private or restricted struct still gets its trait, so that uses of it
    // resolve.
    if !is_word(Some(&visibility), "pub") {
        if !is_word(Some(&visibility), "struct") {
            expect_word(&visibility, "pub")?;
        }
        let message = "expected `pub`, found `struct`".to_string();
        failures.push(Failure { message, generic: true, span: visibility.span() });
    } else {
        if let Some(restriction) = take_restriction(&mut cursor) {
            let message = format!("expected `pub`, found `{}`", excerpt(&[visibility.clone(), restriction.clone()]));
            failures.push(Failure { message, generic: true, span: restriction.span() });
        }
        take_word(&mut cursor, "struct")?;
    }
    let name = take(&mut cursor, &"the struct's name")?;
    if !matches!(name, TokenTree::Ident(_)) {
        return fail_expected(&"the struct's name", Some(&name), Span::call_site());
    }
    let body =
        take_group(&mut cursor, &format_args!("the struct's body `{{...}}` after `{}`", Shown(from_ref(&name))))?;
    let trait_name = replacement_ident(&format!("{}Trait", unraw(&name.to_string())), &name)?;

    let mut templates = Templates::default();
    let mut methods = Methods::default();
    let mut fields = Cursor::new(body.stream(), body.span());
    let capability = Capability { name: name.clone(), body };
    let mut field_names = HashSet::new();
    loop {
        let attributes = take_attributes(&mut fields);
        let visibility = match fields.next() {
            Some(visibility) => visibility,
            None => break,
        };
        let field = match read_field_name(&mut fields, visibility, failures) {
            Ok(field) => field,
            Err(failure) => {
                failures.push(failure);
                skip_field(&mut fields);
                continue;
            }
        };
        // The type is taken whole, up to the comma after it, before any of it
        // is read: a mistake in it leaves the fields after it to be read.
        let type_ = take_until_comma(&mut fields);
        if !field_names.insert(unraw(&field.to_string()).to_string()) {
            continue;
        }
        if let Err(failure) = read_field_type(type_, &field, &capability, &attributes, &mut templates, &mut methods) {
            failures.push(failure);
        }
    }
    Ok(Template::parse(TRAIT_AND_IMPL).filled(&[
        ("trait", from_ref(&trait_name)),
        ("name", from_ref(&name)),
        ("trait_methods", &methods.trait_methods),
        ("impl_methods", &methods.impl_methods),
    ]))
}
