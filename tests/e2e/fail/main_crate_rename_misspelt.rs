//@ errors: 1
// A misspelt framework path is reported at the value, where the fix goes.

#[kestrelon::main("Misspelt")]
#[kestrelon(crate_rename = "kestrelno")]
async fn main() {}
