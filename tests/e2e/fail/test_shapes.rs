//@ test
//@ errors: 7
// Functions that `#[kestrelon::test]` rejects, each with the reason.

#[kestrelon::test]
fn not_async() {}

#[kestrelon::test]
pub async fn public() {}

#[kestrelon::test]
pub(crate) async fn restricted() {}

#[kestrelon::test]
async unsafe fn unsafe_function() {}

#[kestrelon::test]
const fn constant() {}

#[kestrelon::test]
#[kestrelon::test]
async fn twice() {}

#[kestrelon::test]
#[kestrelon::main("Hello")]
async fn main_under_test() {}
