// Generated code takes the indent of the item it replaces; a line break
// inside a literal, and the user's attributes, stay exactly as written.

mod window {
    mod inner {
        fn main() {
            ::kestrelon::Window::new("two
lines", async {
                if let ::core::result::Result::Err(err) = amain().await {
                    ::kestrelon::logging::error!("Error: {:?}", err);
                    #[cfg(not(target_arch = "wasm32"))]
                    ::std::process::exit(1);
                }
            });
        }
        #[allow(clippy::unused_async)]
        async fn amain() -> Result<(), String> {
            Ok(())
        }
    }
}

mod tests {
    #[::core::prelude::v1::test]
    /** A block doc comment,
        over two lines. */
    #[cfg_attr(all(), allow(unused_variables))]
    fn documented() {
        let _lock = {
            let lock = unsafe {
                let mutex = ::kestrelon::test::ONCE.call_once(|| {
                    ::kestrelon::test::MUTEX = ::core::option::Option::Some(::std::sync::Mutex::new(()));
                });
                ::kestrelon::test::MUTEX.as_mut().unwrap()
            };
            let mut waited = 0u64;
            loop {
                match lock.try_lock() {
                    ::core::result::Result::Ok(guard) => break ::core::result::Result::Ok(guard), ::core::result::Result::Err(::std::sync::TryLockError::Poisoned(poisoned)) => {
                        break ::core::result::Result::Err(poisoned)
                    }
                    ::core::result::Result::Err(::std::sync::TryLockError::WouldBlock) => {}
                }
                ::std::thread::sleep(::core::time::Duration::from_millis(10));
                waited += 1;
                if waited % 100 == 0 {
                    let patience = match ::std::env::var("KESTRELON_TEST_LOCK_PATIENCE") {
                        ::core::result::Result::Ok(text) => text.parse().unwrap_or(60), ::core::result::Result::Err(_) => 60,
                    };
                    if waited == patience * 100 {
                        let _ = ::std::io::Write::write_all(&mut ::std::io::stderr(), ::core::concat!("[kestrelon::test] `", ::core::stringify!(documented), "` has waited long for the test lock: another wrapped test has held it as long, or `", ::core::stringify!(documented), "` was called from inside a wrapped test, on the thread that holds the lock, and waits for ever (a test runs another's body with `", ::core::stringify!(documented), "_async().await`)\n").as_bytes());
                    }
                }
            }
        };
        ::kestrelon::Window::new("test", documented_async());
    }
    #[cfg(test)]
    #[cfg_attr(all(), allow(unused_variables))]
    #[allow(clippy::unused_async)]
    async fn documented_async() {
        let unused = r"a raw
string";
    }
}
