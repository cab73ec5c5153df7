//@ test
//@ run-args: --test-threads=1 --include-ignored
//@ stdout-contains: test a_panics_while_holding_the_lock - should panic ... ok
//@ stdout-contains: test b_runs_after_a_panic ... ok
//@ stdout-contains: test c_switched_off ... FAILED
//@ stdout-contains: test result: FAILED. 3 passed; 1 failed
//@ exit: 101
// Wrapped tests keep their test attributes. With --include-ignored the
// ignored test runs (and fails, which shows it is the user's ignored test).
// A test that panics poisons the lock; the next wrapped test still runs.

#[kestrelon::test]
#[should_panic(expected = "on purpose")]
async fn a_panics_while_holding_the_lock() {
    panic!("on purpose");
}

#[kestrelon::test]
async fn b_runs_after_a_panic() {
    println!("running after the panic");
}

/// Switched off by its author.
#[kestrelon::test]
#[ignore]
async fn c_switched_off() {
    panic!("an ignored test ran");
}

#[kestrelon::test(these tokens are ignored)]
#[allow(unused_variables)]
async fn d_lint_levels_cover_the_body() {
    let unused = 1;
}

#[kestrelon::test]
#[cfg(any())]
async fn e_configured_out() {
    compile_error!("a configured-out test must leave nothing behind");
}
