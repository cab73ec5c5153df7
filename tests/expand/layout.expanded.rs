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
        let _lock = unsafe {
            let mutex = ::kestrelon::test::ONCE.call_once(|| {
                ::kestrelon::test::MUTEX = ::core::option::Option::Some(::std::sync::Mutex::new(()));
            });
            ::kestrelon::test::MUTEX.as_mut().unwrap().lock()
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
