//! The arena's buffers (`Kept`), which need no compiler: each text or list
//! handed out stays where it was written, whole, however many follow it.

use super::*;

/// The run of `length` values at `start`, found in one of the buffers by
/// address alone, so that a run whose buffer had moved is in none of them.
fn run_at<T: Copy>(kept: &Kept<T>, start: *const T, length: usize) -> Option<Vec<T>> {
    kept.full.iter().chain([&kept.current]).find_map(|buffer| {
        let offset = (start as usize).checked_sub(buffer.as_ptr() as usize)? / std::mem::size_of::<T>();
        buffer.get(offset..offset + length).map(<[T]>::to_vec)
    })
}

#[test]
fn texts_stay_where_they_were_written() {
    let mut kept = Kept::<u8>::default();
    let room = kept.current.capacity();
    // Each text in two parts: one that leaves four bytes of the buffer,
    // one whose first part fits them and whose second does not (it moves,
    // whole, to a new buffer), one longer than a buffer, and more after.
    let parts: Vec<(String, &str)> = vec![
        ("a".repeat(room - 4), ""),
        (String::from("abc"), "defgh"),
        (String::from("name"), ""),
        ("x".repeat(3 * room), "!"),
        (String::from("after"), "_long"),
        (String::new(), ""),
    ];
    let mut written = Vec::new();
    for (first, second) in &parts {
        written.push((kept.format(format_args!("{}{}", first, second)), format!("{}{}", first, second)));
    }
    assert_eq!(kept.full.len(), 2, "each of the two texts that did not fit began a buffer");
    for (text, expected) in &written {
        assert_eq!(
            run_at(&kept, text.ptr, text.len).as_deref(),
            Some(expected.as_bytes()),
            "{:.20}",
            expected
        );
    }
}

#[test]
fn lists_stay_where_they_were_written() {
    let mut kept = Kept::<u32>::default();
    let lengths = [0, 1, 300, 2000, 5, 3000, 0, 7];
    let mut lists = Vec::new();
    for &length in &lengths {
        kept.reserve(length);
        for value in 0..length as u32 {
            kept.current.push(value);
        }
        lists.push(kept.finish());
    }
    for (&(start, length), &expected) in lists.iter().zip(&lengths) {
        assert_eq!(length, expected);
        assert_eq!(run_at(&kept, start, length), Some((0..length as u32).collect()), "a list of {}", length);
    }
}
