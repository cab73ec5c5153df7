//! A stand-in for the kestrelon framework, for the tests and examples of
//! `kestrelon_macro` only: it is not the framework and is never published.
//!
//! It provides what the macros' generated code names, with the smallest
//! behaviour a test can check: a window runs its future to completion on a
//! one-thread executor and says on standard output when it opens and closes.

pub use kestrelon_macro::{main, test, CapabilityTrait};

use std::future::Future;
use std::pin::Pin;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Arc;
use std::task::{Context, Poll, Wake, Waker};
use std::thread::{self, Thread};

/// The configuration a window opens with.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct Conf {
    pub window_title: String,
    pub window_width: i32,
    pub window_height: i32,
}

impl Default for Conf {
    fn default() -> Conf {
        Conf { window_title: String::new(), window_width: 800, window_height: 600 }
    }
}

/// The framework window, which drives the program's future.
pub struct Window;

/// How many windows are open right now, over all threads.
static OPEN_WINDOWS: AtomicUsize = AtomicUsize::new(0);

impl Window {
    /// Opens a window titled `title` and runs `future` in it to completion.
    pub fn new(title: &str, future: impl Future<Output = ()> + 'static) {
        Window::from_config(Conf { window_title: title.to_string(), ..Conf::default() }, future)
    }

    /// Opens a window with `config` and runs `future` in it to completion.
    ///
    /// There is one window per process at a time: opening a second one while
    /// another is open panics, which is how the tests see two wrapped tests
    /// overlap.
    pub fn from_config(config: Conf, future: impl Future<Output = ()> + 'static) {
        let _open = OpenWindow::enter(&config.window_title);
        println!("[window] open {:?} {}x{}", config.window_title, config.window_width, config.window_height);
        block_on(future);
        println!("[window] closed {:?}", config.window_title);
    }
}

struct OpenWindow;

impl OpenWindow {
    fn enter(title: &str) -> OpenWindow {
        let before = OPEN_WINDOWS.fetch_add(1, Ordering::SeqCst);
        let window = OpenWindow;
        if before != 0 {
            panic!("window {:?} opened while another window is open: two windows at once", title);
        }
        window
    }
}

impl Drop for OpenWindow {
    fn drop(&mut self) {
        OPEN_WINDOWS.fetch_sub(1, Ordering::SeqCst);
    }
}

struct Unpark(Thread);

impl Wake for Unpark {
    fn wake(self: Arc<Self>) {
        self.0.unpark();
    }
}

fn block_on<F: Future<Output = ()>>(future: F) {
    let mut future = Box::pin(future);
    let waker = Waker::from(Arc::new(Unpark(thread::current())));
    let mut context = Context::from_waker(&waker);
    while let Poll::Pending = Pin::as_mut(&mut future).poll(&mut context) {
        thread::park();
    }
}

/// Logging to standard error.
pub mod logging {
    #[doc(hidden)]
    #[macro_export]
    macro_rules! __kestrelon_log_error {
        ($($arg:tt)*) => {
            ::std::eprintln!("[error] {}", ::std::format_args!($($arg)*))
        };
    }

    /// Logs an error: `error!("Error: {:?}", err)`.
    pub use crate::__kestrelon_log_error as error;
}

/// What `#[kestrelon::test]` needs: the process-wide test lock.
pub mod test {
    use std::sync::{Mutex, Once};

    /// Initialises `MUTEX` once per process.
    pub static ONCE: Once = Once::new();
    /// The lock every wrapped test holds for its whole run.
    pub static mut MUTEX: Option<Mutex<()>> = None;
}

pub mod experimental {
    /// The scene graph's node types that `#[derive(CapabilityTrait)]` names.
    pub mod scene {
        /// A handle to a node of the scene.
        #[derive(Debug, Clone, Copy, PartialEq, Eq)]
        pub struct HandleUntyped(pub u64);

        /// A node together with a capability table of function pointers.
        pub struct NodeWith<T> {
            pub node: HandleUntyped,
            pub capability: T,
        }
    }
}
