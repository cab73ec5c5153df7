//@ test
//@ errors: 2
// A name that breaks a naming lint is reported once, at the user's name: the
// names made from it (`LoadsLevel_async`, `player_capsTrait`) are the
// macros', and draw no lint of their own.
#![deny(non_snake_case, non_camel_case_types)]

use kestrelon::experimental::scene::{HandleUntyped, NodeWith};

#[derive(kestrelon::CapabilityTrait)]
pub struct player_caps {
    pub jump: fn(node: HandleUntyped),
}

#[kestrelon::test]
async fn LoadsLevel() {
    let player = NodeWith { node: HandleUntyped(1), capability: player_caps { jump: |_| {} } };
    player.jump();
}
