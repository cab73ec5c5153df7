//@ test
//@ errors: 5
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
