//! The pure-Rust floor of kestrelon_macro's benchmarks: `main`, `test` and
//! `CapabilityTrait`, walking the tokens as the C++ library does (the same
//! checks, in the same order, with the same messages) and generating the same
//! code from the same templates. Std and proc_macro only, no build script.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::iter::Peekable;
use std::str::FromStr;

type Cursor = Peekable<proc_macro::token_stream::IntoIter>;

/// How a failed check ends an expansion. A generic message is shown after the
/// macro's bracketed name; a macro's own fixed message exactly as written.
struct Failure {
    message: String,
    generic: bool,
}

type Result<T> = std::result::Result<T, Failure>;

fn fail<T>(message: String) -> Result<T> {
    Err(Failure { message, generic: true })
}

fn fail_exactly<T>(message: &str) -> Result<T> {
    Err(Failure { message: message.to_string(), generic: false })
}

fn fail_expected<T>(what: &str, found: Option<&TokenTree>) -> Result<T> {
    match found {
        None => fail(format!("unexpected end of input, expected {}", what)),
        Some(tree) => fail(format!("expected {}, found `{}`", what, tree)),
    }
}

fn take(cursor: &mut Cursor, what: &str) -> Result<TokenTree> {
    match cursor.next() {
        Some(tree) => Ok(tree),
        None => fail_expected(what, None),
    }
}

fn next_group(cursor: &mut Cursor) -> Option<Group> {
    match cursor.peek() {
        Some(TokenTree::Group(group)) => {
            let group = group.clone();
            cursor.next();
            Some(group)
        }
        _ => None,
    }
}

fn take_group(cursor: &mut Cursor, what: &str) -> Result<Group> {
    match next_group(cursor) {
        Some(group) => Ok(group),
        None => fail_expected(what, cursor.peek()),
    }
}

fn expect_word(tree: &TokenTree, word: &str) -> Result<()> {
    if tree.to_string() != word {
        return fail_expected(&format!("`{}`", word), Some(tree));
    }
    Ok(())
}

fn take_word(cursor: &mut Cursor, word: &str) -> Result<TokenTree> {
    let tree = take(cursor, &format!("`{}`", word))?;
    expect_word(&tree, word)?;
    Ok(tree)
}

fn is_punct(tree: &TokenTree, ch: char) -> bool {
    matches!(tree, TokenTree::Punct(punct) if punct.as_char() == ch)
}

/// A literal's display text, without its quotes when it is a plain string.
fn next_literal_text(cursor: &mut Cursor) -> Option<String> {
    let mut literal = match cursor.peek() {
        Some(TokenTree::Literal(literal)) => literal.to_string(),
        _ => return None,
    };
    if literal.starts_with('"') {
        // The opening quote, and the last character: the closing quote or the
        // end of a suffix.
        let mut inner = literal.chars();
        inner.next();
        inner.next_back();
        literal = inner.as_str().to_string();
    }
    cursor.next();
    Some(literal)
}

fn parse_generated(text: &str) -> Result<TokenStream> {
    TokenStream::from_str(text)
        .or_else(|error| fail(format!("generated code does not form valid tokens: {}", error)))
}

fn replacement_ident(text: &str, original: &TokenTree) -> Result<TokenTree> {
    if text.starts_with("r#") {
        return fail(format!("`{}` is not a valid identifier", text));
    }
    Ok(TokenTree::Ident(Ident::new(text, original.span())))
}

/// Runs one macro; a failure becomes `compile_error!` at the use site.
fn run(prefix: &str, body: impl FnOnce() -> Result<TokenStream>) -> TokenStream {
    match body() {
        Ok(output) => output,
        Err(failure) if failure.generic => compile_error(&format!("{} {}", prefix, failure.message)),
        Err(failure) => compile_error(&failure.message),
    }
}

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

// ---- #[main] ---------------------------------------------------------------

#[proc_macro_attribute]
pub fn main(args: TokenStream, item: TokenStream) -> TokenStream {
    run("[kestrelon::main]", || expand_main(args, item))
}

/// Reads `kestrelon(KEY = "VALUE")` after its name; gives VALUE for `crate_rename`.
fn read_option(attribute: &mut Cursor) -> Result<Option<String>> {
    let options = take_group(attribute, "`(...)` after `kestrelon`")?;
    let mut option = options.stream().into_iter().peekable();
    let key = take(&mut option, "an option name inside `kestrelon(...)`")?;
    if option.next().is_none() {
        return Ok(None);
    }
    let value = match next_literal_text(&mut option) {
        Some(value) => value,
        None => {
            let what = format!("a string literal as the value of `{}`", key);
            return fail_expected(&what, option.peek());
        }
    };
    Ok(if key.to_string() == "crate_rename" { Some(value) } else { None })
}

fn take_leading_attributes(item: &mut Cursor) -> Result<Option<String>> {
    let mut framework_path = None;
    while let Some(next) = item.peek() {
        if !matches!(next, TokenTree::Punct(_)) {
            break;
        }
        expect_word(next, "#")?;
        item.next();
        let body = take_group(item, "an attribute `[...]` after `#`")?;
        let mut attribute = body.stream().into_iter().peekable();
        let name = take(&mut attribute, "an attribute name inside `#[...]`")?;
        if name.to_string() != "kestrelon" {
            continue;
        }
        if let Some(path) = read_option(&mut attribute)? {
            framework_path = Some(path);
        }
    }
    Ok(framework_path)
}

fn expand_main(args: TokenStream, item: TokenStream) -> Result<TokenStream> {
    let mut rewritten = TokenStream::new();
    let mut cursor = item.into_iter().peekable();
    let framework_path = take_leading_attributes(&mut cursor)?;

    let is_pub = match cursor.peek() {
        None => return fail_expected("`async fn main`", None),
        Some(TokenTree::Ident(ident)) => ident.to_string() == "pub",
        Some(_) => false,
    };
    if is_pub {
        cursor.next();
    }

    let async_word = take(&mut cursor, "`async`")?;
    if !matches!(async_word, TokenTree::Ident(_)) {
        return fail_exactly("[kestrelon::main] is allowed only for async functions");
    }
    expect_word(&async_word, "async")?;
    rewritten.extend([async_word]);

    let fn_word = take(&mut cursor, "`fn`")?;
    if !matches!(fn_word, TokenTree::Ident(_)) {
        return fail_exactly("[kestrelon::main] is allowed only for functions");
    }
    expect_word(&fn_word, "fn")?;
    rewritten.extend([fn_word]);

    let name = take(&mut cursor, "`main`")?;
    if !matches!(name, TokenTree::Ident(_)) {
        return fail_exactly("[kestrelon::main] expecting main function");
    }
    expect_word(&name, "main")?;
    rewritten.extend([replacement_ident("amain", &name)?]);

    rewritten.extend([take(&mut cursor, "the parameter list of `main`")?]);
    let after_parameters = take(&mut cursor, "the body of `main`")?;
    let returns = is_punct(&after_parameters, '-');
    rewritten.extend([after_parameters]);
    rewritten.extend(cursor);

    let (constructor, argument) = match args.into_iter().next() {
        None => return fail_exactly("No argument! Place function returned `Conf`"),
        Some(TokenTree::Literal(literal)) => ("new", literal.to_string()),
        Some(TokenTree::Ident(ident)) => ("from_config", format!("{}()", ident)),
        Some(other) => {
            let message = format!("Wrong argument: {:?}. Place function returned `Conf`", other);
            return fail_exactly(&message);
        }
    };
    let path = framework_path.as_deref().unwrap_or("kestrelon");
    if let Some(framework_path) = &framework_path {
        if let Err(error) = TokenStream::from_str(framework_path) {
            return fail(format!("the `crate_rename` value `{}` is not a path: {}", framework_path, error));
        }
    }
    let future = if returns {
        format!(
            "async {{\n                if let Err(err) = amain().await {{\n                    \
             {}::logging::error!(\"Error: {{:?}}\", err);\n                    \
             #[cfg(not(target_arch = \"wasm32\"))] ::std::process::exit(1);\n                \
             }}\n            }}",
            path
        )
    } else {
        "amain()".to_string()
    };
    let entry = format!(
        "\n    {} fn main() {{\n        {}::Window::{}({}, {});\n    }}\n    ",
        if is_pub { "pub" } else { "" },
        path,
        constructor,
        argument,
        future
    );
    let mut output = parse_generated(&entry)?;
    output.extend(rewritten);
    Ok(output)
}

// ---- #[test] ---------------------------------------------------------------

#[proc_macro_attribute]
pub fn test(args: TokenStream, item: TokenStream) -> TokenStream {
    drop(args);
    run("[kestrelon::test]", || expand_test(item))
}

/// Attributes that stay on the async function too: configuration and lint
/// levels. An expectation goes onto the async function alone.
const SHARED_ATTRIBUTES: &[&str] = &["cfg", "cfg_attr", "allow", "warn", "deny", "forbid"];

/// (on the test function, on the async function) for an attribute.
fn placement(attribute: &Group) -> (bool, bool) {
    match attribute.stream().into_iter().next().map(|name| name.to_string()) {
        Some(name) if name == "expect" => (false, true),
        Some(name) if SHARED_ATTRIBUTES.contains(&name.as_str()) => (true, true),
        _ => (true, false),
    }
}

fn expand_test(item: TokenStream) -> Result<TokenStream> {
    let mut test_attributes = TokenStream::new();
    let mut rewritten = TokenStream::new();
    let mut cursor = item.into_iter().peekable();

    while let Some(next) = cursor.peek() {
        if !matches!(next, TokenTree::Punct(_)) {
            break;
        }
        expect_word(next, "#")?;
        let hash = cursor.next().expect("peeked");
        let body = match next_group(&mut cursor) {
            Some(body) => body,
            None => continue,
        };
        let (on_test, on_async) = placement(&body);
        if on_test {
            test_attributes.extend([hash.clone(), TokenTree::Group(body.clone())]);
        }
        if on_async {
            rewritten.extend([hash, TokenTree::Group(body)]);
        }
    }

    let async_word = take(&mut cursor, "`async`")?;
    if !matches!(async_word, TokenTree::Ident(_)) {
        return fail_exactly("[kestrelon::test] is allowed only for async functions");
    }
    expect_word(&async_word, "async")?;
    rewritten.extend([async_word]);

    let fn_word = take(&mut cursor, "`fn`")?;
    if !matches!(fn_word, TokenTree::Ident(_)) {
        return fail_exactly("[kestrelon::test] is allowed only for functions");
    }
    expect_word(&fn_word, "fn")?;
    rewritten.extend([fn_word]);

    let name = take(&mut cursor, "the test's name")?;
    if !matches!(name, TokenTree::Ident(_)) {
        return fail_exactly("[kestrelon::test] expecting main function");
    }
    let test_name = name.to_string();
    rewritten.extend([replacement_ident(&format!("{}_async", test_name), &name)?]);
    rewritten.extend([take(&mut cursor, &format!("the parameter list of `{}`", test_name))?]);
    rewritten.extend(cursor);

    let wrapper_text = format!(
        "\n    #[test]\n    fn {}() {{\n        let _lock = unsafe {{\n          \
         let mutex = kestrelon::test::ONCE.call_once(|| {{\n            \
         kestrelon::test::MUTEX = Some(std::sync::Mutex::new(()));\n          }});\n          \
         kestrelon::test::MUTEX.as_mut().unwrap().lock()\n        }};\n        \
         kestrelon::Window::new(\"test\", {0}_async());\n    }}\n    #[cfg(test)]",
        test_name
    );
    let mut wrapper = parse_generated(&wrapper_text)?.into_iter().peekable();
    let mut output = TokenStream::new();
    output.extend([take(&mut wrapper, "`#` of `#[test]`")?, take(&mut wrapper, "`[test]`")?]);
    output.extend(test_attributes);
    output.extend(wrapper);
    output.extend(rewritten);
    Ok(output)
}

// ---- #[derive(CapabilityTrait)] ---------------------------------------------

/// Very experimental thing for kestrelon::experimantal::scene
/// Maybe will go away in future versions
#[proc_macro_derive(CapabilityTrait)]
pub fn capability_trait_macro(item: TokenStream) -> TokenStream {
    run("[CapabilityTrait]", || expand_capability_trait(item))
}

fn skip_attributes(cursor: &mut Cursor) {
    while let Some(TokenTree::Punct(_)) = cursor.peek() {
        cursor.next();
        next_group(cursor);
    }
}

/// The trees up to the next comma outside angle brackets; the comma is taken
/// too. The `>` of `->` closes no angle bracket.
fn take_until_comma(cursor: &mut Cursor) -> Vec<TokenTree> {
    let mut taken = Vec::new();
    let mut depth = 0i64;
    let mut after_minus = false;
    for tree in cursor.by_ref() {
        let mut minus = false;
        if let TokenTree::Punct(punct) = &tree {
            let ch = punct.as_char();
            if ch == ',' && depth <= 0 {
                break;
            }
            if ch == '<' {
                depth += 1;
            }
            if ch == '>' && !after_minus {
                depth -= 1;
            }
            minus = ch == '-';
        }
        after_minus = minus;
        taken.push(tree);
    }
    taken
}

fn display(trees: &[TokenTree]) -> String {
    trees.iter().cloned().collect::<TokenStream>().to_string()
}

fn is_named(parameter: &[TokenTree]) -> bool {
    parameter.len() >= 3
        && matches!(parameter[0], TokenTree::Ident(_))
        && is_punct(&parameter[1], ':')
        && !is_punct(&parameter[2], ':')
}

fn is_node_handle_type(trees: &[TokenTree]) -> bool {
    match trees.last() {
        Some(last) if last.to_string() == "HandleUntyped" => trees
            .iter()
            .all(|tree| matches!(tree, TokenTree::Ident(_)) || is_punct(tree, ':')),
        _ => false,
    }
}

/// `(&self, name: Type, ...)` and `, name, ...` for the forwarding call.
fn read_parameters(parameters: &Group, field: &str) -> Result<(String, String)> {
    let mut split = Vec::new();
    let mut cursor = parameters.stream().into_iter().peekable();
    while cursor.peek().is_some() {
        split.push(take_until_comma(&mut cursor));
    }
    match split.first() {
        Some(node) if is_named(node) && is_node_handle_type(&node[2..]) => {}
        _ => {
            return fail(format!(
                "field `{}` must take the node handle first, as `node: HandleUntyped`, found `{}`",
                field, parameters
            ))
        }
    }
    let mut signature = "(&self".to_string();
    let mut arguments = String::new();
    for (position, parameter) in split.iter().enumerate().skip(1) {
        if parameter.is_empty() {
            return fail(format!("field `{}` has an empty parameter in `{}`", field, parameters));
        }
        let named = is_named(parameter);
        let mut name = if named { parameter[0].to_string() } else { "_".to_string() };
        if name == "_" {
            name = format!("__arg{}", position);
        }
        let ty = display(&parameter[if named { 2 } else { 0 }..]);
        signature += &format!(", {}: {}", name, ty);
        arguments += &format!(", {}", name);
    }
    signature += ")";
    Ok((signature, arguments))
}

fn expand_capability_trait(item: TokenStream) -> Result<TokenStream> {
    let mut cursor = item.into_iter().peekable();
    skip_attributes(&mut cursor);
    take_word(&mut cursor, "pub")?;
    take_word(&mut cursor, "struct")?;
    let name = take(&mut cursor, "the struct's name")?.to_string();
    let body = take_group(&mut cursor, &format!("the struct's body `{{...}}` after `{}`", name))?;

    let mut trait_text = format!("pub trait {}Trait {{", name);
    let mut impl_text = format!("impl {}Trait for NodeWith<{}> {{", name, name);

    let mut fields = body.stream().into_iter().peekable();
    loop {
        skip_attributes(&mut fields);
        let visibility = match fields.next() {
            Some(visibility) => visibility,
            None => break,
        };
        expect_word(&visibility, "pub")?;
        let field = take(&mut fields, "a field name after `pub`")?.to_string();
        take_word(&mut fields, ":")?;
        take_word(&mut fields, "fn")?;
        let what = format!("the parameter list of field `{}`", field);
        let parameters = take_group(&mut fields, &what)?;
        let (signature, arguments) = read_parameters(&parameters, &field)?;

        let mut return_type = "()".to_string();
        if let Some(after) = fields.next() {
            if is_punct(&after, '-') {
                take_word(&mut fields, ">")?;
                let ty = take_until_comma(&mut fields);
                if ty.is_empty() {
                    return fail(format!("field `{}` has `->` but no return type", field));
                }
                return_type = display(&ty);
            } else if !is_punct(&after, ',') {
                return fail_exactly("explicit panic");
            }
        }

        trait_text += &format!("fn {} {} -> {};", field, signature, return_type);
        impl_text += &format!("fn {} {} -> {} {{", field, signature, return_type);
        impl_text += &format!("(self.capability.{})(self.node {})", field, arguments);
        impl_text += "}";
    }
    trait_text += "}";
    impl_text += "}";
    parse_generated(&format!("{} \n{}", trait_text, impl_text))
}
