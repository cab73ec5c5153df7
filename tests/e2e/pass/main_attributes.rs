//! A program whose main carries documentation and lint levels: each reaches
//! the code it is about, in a crate that denies what they allow or require.
#![deny(unused_variables, missing_docs)]

/// Opens the window and runs the program.
#[kestrelon::main("Attributes")]
#[allow(unused_variables)]
pub async fn main() {
    let unused = 1;
}
