//@ errors: 4
// A restricted visibility, which rustc's `unreachable_pub` suggests, is
// reported as a private struct or field is, and the trait and its methods
// stay, so that their uses resolve.

mod scene {
    use kestrelon::experimental::scene::{HandleUntyped, NodeWith};
    use kestrelon::CapabilityTrait;

    #[derive(CapabilityTrait)]
    pub(crate) struct Restricted {
        pub update: fn(node: HandleUntyped),
    }

    #[derive(CapabilityTrait)]
    pub struct Fields {
        pub(crate) for_the_crate: fn(node: HandleUntyped),
        pub(super) for_the_parent: fn(node: HandleUntyped),
        pub(in crate::scene) for_a_path: fn(node: HandleUntyped),
        pub public: fn(node: HandleUntyped),
    }

    pub fn calls(restricted: &NodeWith<Restricted>, fields: &NodeWith<Fields>) {
        restricted.update();
        fields.for_the_crate();
        fields.for_the_parent();
        fields.for_a_path();
        fields.public();
    }
}

fn main() {
    let _ = scene::calls;
}
