//@ test
//@ run-args: --test-threads=16
//@ stdout-contains: test result: ok. 16 passed
// Sixteen wrapped tests on sixteen threads never overlap: the stand-in window
// panics when a second window opens while one is open.

async fn hold_the_window() {
    std::thread::sleep(std::time::Duration::from_millis(20));
}

#[kestrelon::test]
async fn t00() {
    hold_the_window().await;
}

#[kestrelon::test]
async fn t01() {
    hold_the_window().await;
}

#[kestrelon::test]
async fn t02() {
    hold_the_window().await;
}

#[kestrelon::test]
async fn t03() {
    hold_the_window().await;
}

#[kestrelon::test]
async fn t04() {
    hold_the_window().await;
}

#[kestrelon::test]
async fn t05() {
    hold_the_window().await;
}

#[kestrelon::test]
async fn t06() {
    hold_the_window().await;
}

#[kestrelon::test]
async fn t07() {
    hold_the_window().await;
}

#[kestrelon::test]
async fn t08() {
    hold_the_window().await;
}

#[kestrelon::test]
async fn t09() {
    hold_the_window().await;
}

#[kestrelon::test]
async fn t10() {
    hold_the_window().await;
}

#[kestrelon::test]
async fn t11() {
    hold_the_window().await;
}

#[kestrelon::test]
async fn t12() {
    hold_the_window().await;
}

#[kestrelon::test]
async fn t13() {
    hold_the_window().await;
}

#[kestrelon::test]
async fn t14() {
    hold_the_window().await;
}

#[kestrelon::test]
async fn t15() {
    hold_the_window().await;
}
