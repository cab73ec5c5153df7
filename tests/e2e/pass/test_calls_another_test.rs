//@ test
//@ run-args: --test-threads=1
//@ run-env: KESTRELON_TEST_LOCK_PATIENCE=1
//@ hangs: 5
//@ stdout-contains: test parts ... ok
//@ stderr-contains: [kestrelon::test] `parts` has waited long for the test lock: another wrapped test has held it as long, or `parts` was called from inside a wrapped test, on the thread that holds the lock, and waits for ever (a test runs another's body with `parts_async().await`)
// A wrapped test that calls another's generated test function takes the test
// lock again on the thread that holds it, and waits for ever: the framework's
// lock keeps no record of its holder, so the test cannot tell that it is its
// own thread's. Once it has waited KESTRELON_TEST_LOCK_PATIENCE seconds, it
// says so, past the harness's capture of its output.

#[kestrelon::test]
async fn parts() {}

#[kestrelon::test]
async fn whole() {
    parts();
}
