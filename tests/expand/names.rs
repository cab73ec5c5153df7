// Which attributes and derives are the library's macros, as rustc resolves
// their names: through the framework's crate, or what `use` brings.
use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
use kestrelon::{main as entry, CapabilityTrait as Capability};

#[entry("Names")]
async fn main() {
    mover();
}

#[derive(Capability)]
pub struct Mover {
    pub update: fn(node: HandleUntyped, dt: f32),
}

fn mover() {
    let mover = NodeWith { node: HandleUntyped(1), capability: Mover { update: |_, _| {} } };
    mover.update(0.5);
}

mod tests {
    use ::kestrelon::test as check;

    #[check]
    async fn checked() {}

    mod inner {
        // `check` is not a name here, and this `test` is the prelude's.
        #[test]
        fn plain() {}
    }
}

mod through_super {
    // `use super::*` brings the root module's names.
    use super::*;

    #[derive(Capability)]
    pub struct Sizer {
        pub size: fn(node: HandleUntyped) -> f32,
    }
}

mod renamed {
    use kestrelon as framework;

    #[framework::test]
    async fn through_the_crate() {}

    fn block() {
        // A block's names are its own: `main` is the framework's only in here.
        use kestrelon::main;
        #[main("Block")]
        async fn main() {}
    }
}
