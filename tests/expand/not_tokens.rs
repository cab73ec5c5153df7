fn f() {
    let s = "open;
}
