// The library's own small types: a text view, an optional value, an owned
// text and a growable list of plain values. They stand where std::string_view,
// std::optional, std::string and std::vector would, because every unit that a
// user's build compiles includes them: those headers, and the code their
// templates instantiate, cost each unit several times what these do. Only
// C headers' C++ forms and <new> and <initializer_list> come in here.
#ifndef KESTRELON_LIBRARY_SUPPORT_SMALL_H
#define KESTRELON_LIBRARY_SUPPORT_SMALL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

namespace kst {

// Checks of the preconditions of these types, as LLVM's containers assert
// theirs: compiled in where the build defines KST_ASSERTIONS (CMake's dev, asan
// and fuzz presets), out of the shipped library. A failed check calls
// assertion_failed, which the program that turns the checks on provides (the
// standalone host's prints the check and its place, then aborts), so that the
// library itself never writes or ends the process.
[[noreturn]] void assertion_failed(const char* condition, const char* file, int line);
#ifdef KST_ASSERTIONS
#define KST_ASSERT(condition) \
  ((condition) ? void() : ::kst::assertion_failed(#condition, __FILE__, __LINE__))
#else
#define KST_ASSERT(condition) void()
#endif

// What std::move does: lets `value` be moved from.
template <typename T>
constexpr T&& move(T& value) noexcept {
  return static_cast<T&&>(value);
}

// A type that Text can see: one with data() and size(), as std::string_view,
// std::string and String have.
template <typename Other>
using TextLike = decltype(static_cast<const char*>(static_cast<const Other*>(nullptr)->data()),
                          static_cast<size_t>(static_cast<const Other*>(nullptr)->size()));

// A view of text that is owned elsewhere: a pointer and a length, as
// std::string_view is, with the operations the library uses. Its construction
// and slicing are constexpr, for texts taken apart as the library compiles.
class Text {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  constexpr Text() = default;
  constexpr Text(const char* data, size_t size) : data_(data), size_(size) {
    KST_ASSERT(data != nullptr || size == 0);
  }
  // A NUL-terminated text; a literal's length is counted as it compiles.
  constexpr Text(const char* text)
      : data_(text), size_((KST_ASSERT(text != nullptr), __builtin_strlen(text))) {}
  // Any other text, seen without a copy.
  template <typename Other, typename = TextLike<Other>>
  constexpr Text(const Other& text) : data_(text.data()), size_(text.size()) {}
  // Any text type made of a pointer and a length, such as std::string_view or
  // std::string, so that code written against the standard library takes a
  // Text as it takes a std::string_view.
  template <typename Other, typename = decltype(Other(static_cast<const char*>(nullptr), size_t{}))>
  constexpr operator Other() const {
    return Other(data_, size_);
  }

  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const char* data() const { return data_; }
  constexpr char operator[](size_t index) const {
    KST_ASSERT(index < size_);
    return data_[index];
  }
  constexpr char front() const {
    KST_ASSERT(size_ > 0);
    return data_[0];
  }

  // At most `count` characters from `from` on; past the end, none.
  constexpr Text substr(size_t from, size_t count = npos) const {
    if (from > size_) from = size_;
    size_t rest = size_ - from;
    return Text(data_ + from, count < rest ? count : rest);
  }
  constexpr void remove_prefix(size_t count) {
    KST_ASSERT(count <= size_);
    data_ += count;
    size_ -= count;
  }
  constexpr void remove_suffix(size_t count) {
    KST_ASSERT(count <= size_);
    size_ -= count;
  }

  // The offset of the first `c`, or of the first occurrence of `text`, at or
  // after `from`; npos when there is none.
  constexpr size_t find(char c, size_t from = 0) const {
    for (size_t at = from; at < size_; ++at) {
      if (data_[at] == c) return at;
    }
    return npos;
  }
  size_t find(Text text, size_t from = 0) const {
    if (text.size_ == 0) return from <= size_ ? from : npos;
    // Each place where the first character stands, while the text still fits.
    for (size_t at = find(text[0], from); at != npos && size_ - at >= text.size_;
         at = find(text[0], at + 1)) {
      if (std::memcmp(data_ + at, text.data_, text.size_) == 0) return at;
    }
    return npos;
  }
  // The offset of the first character at or after `from` that is one of `chars`.
  size_t find_first_of(Text chars, size_t from = 0) const {
    for (size_t at = from; at < size_; ++at) {
      if (chars.find(data_[at]) != npos) return at;
    }
    return npos;
  }

  friend bool operator==(Text a, Text b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
  }
  friend bool operator!=(Text a, Text b) { return !(a == b); }
  // Against another text type, which converts to Text as Text converts to it:
  // these take both sides as they are, so neither conversion is needed.
  template <typename Other, typename = TextLike<Other>>
  friend bool operator==(Text a, const Other& b) {
    return a == Text(b);
  }
  template <typename Other, typename = TextLike<Other>>
  friend bool operator==(const Other& a, Text b) {
    return Text(a) == b;
  }
  template <typename Other, typename = TextLike<Other>>
  friend bool operator!=(Text a, const Other& b) {
    return !(a == Text(b));
  }
  template <typename Other, typename = TextLike<Other>>
  friend bool operator!=(const Other& a, Text b) {
    return !(Text(a) == b);
  }

  // Writes the text to an output stream (a std::ostream: its header is not
  // included here), for the tools and for test failures.
  template <typename Stream, typename = decltype(static_cast<Stream*>(nullptr)->write(
                                 static_cast<const char*>(nullptr), 0))>
  friend Stream& operator<<(Stream& out, Text text) {
    out.write(text.data_, static_cast<long>(text.size_));
    return out;
  }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
};

// What an empty Optional is made from: `none`, as std::nullopt is.
struct None {
  explicit constexpr None(int) {}
};
inline constexpr None none{0};

// The value of an Optional and whether it is there. For a value that copies
// as its bytes, the compiler's own copies and no destructor: such an Optional
// copies as its bytes too.
template <typename T, bool = __is_trivially_copyable(T)>
class OptionalValue {
 protected:
  OptionalValue() : none_() {}
  void reset() { has_value_ = false; }

  union {
    char none_;
    T value_;
  };
  bool has_value_ = false;
};

// For a value with copies and a destructor of its own: they run.
template <typename T>
class OptionalValue<T, false> {
 protected:
  OptionalValue() : none_() {}
  OptionalValue(const OptionalValue& other) : none_() { take(other); }
  OptionalValue(OptionalValue&& other) noexcept : none_() { take(move(other)); }
  OptionalValue& operator=(const OptionalValue& other) {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  OptionalValue& operator=(OptionalValue&& other) noexcept {
    if (this != &other) {
      reset();
      take(move(other));
    }
    return *this;
  }
  ~OptionalValue() { reset(); }

  void reset() {
    if (has_value_) value_.~T();
    has_value_ = false;
  }

  union {
    char none_;
    T value_;
  };
  bool has_value_ = false;

 private:
  // When this one is empty: copies the value of `other`, or moves it when
  // `other` is an rvalue.
  template <typename Other>
  void take(Other&& other) {
    if (!other.has_value_) return;
    new (&value_) T(static_cast<Other&&>(other).value_);
    has_value_ = true;
  }
};

// A value or nothing, as std::optional is.
template <typename T>
class Optional : private OptionalValue<T> {
 public:
  Optional() = default;
  Optional(None) {}
  Optional(const T& value) { emplace(value); }
  Optional(T&& value) { emplace(move(value)); }

  bool has_value() const { return this->has_value_; }
  explicit operator bool() const { return this->has_value_; }
  T& operator*() { return this->value_; }
  const T& operator*() const { return this->value_; }
  T* operator->() { return &this->value_; }
  const T* operator->() const { return &this->value_; }

  template <typename... Args>
  T& emplace(Args&&... args) {
    reset();
    new (&this->value_) T(static_cast<Args&&>(args)...);
    this->has_value_ = true;
    return this->value_;
  }
  using OptionalValue<T>::reset;
};

// Grows a buffer to hold at least `needed` bytes, doubling its `capacity`
// (in bytes), and keeps its contents; a null `data` is a new buffer. Throws
// std::bad_alloc when memory runs out.
void* grow_buffer(void* data, size_t needed, size_t& capacity);
void free_buffer(void* data);

// A growable list. Values that copy as their bytes do move by memcpy and
// realloc; others are moved one by one, so they must not throw when moved.
template <typename T>
class List {
  static constexpr bool kPlain = __is_trivially_copyable(T);
  // The most values a buffer holds: no object is larger than PTRDIFF_MAX
  // bytes, and grow_buffer's doubling stays within a size_t below that.
  static constexpr size_t kMaxSize = PTRDIFF_MAX / sizeof(T);

 public:
  List() = default;
  List(std::initializer_list<T> values) { append(values.begin(), values.size()); }
  List(const List& other) { append(other.data_, other.size_); }
  List(List&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  List& operator=(List other) noexcept {
    swap(other);
    return *this;
  }
  ~List() {
    clear();
    free_buffer(data_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t index) {
    KST_ASSERT(index < size_);
    return data_[index];
  }
  const T& operator[](size_t index) const {
    KST_ASSERT(index < size_);
    return data_[index];
  }
  T& front() {
    KST_ASSERT(size_ > 0);
    return data_[0];
  }
  const T& front() const {
    KST_ASSERT(size_ > 0);
    return data_[0];
  }
  T& back() {
    KST_ASSERT(size_ > 0);
    return data_[size_ - 1];
  }
  const T& back() const {
    KST_ASSERT(size_ > 0);
    return data_[size_ - 1];
  }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(static_cast<T&&>(value)); }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    T* slot;
    if (size_ < capacity_) {
      slot = new (data_ + size_) T{static_cast<Args&&>(args)...};
    } else {
      // The arguments may refer into this list: the value is made first.
      T value{static_cast<Args&&>(args)...};
      reserve(size_ + 1);
      slot = new (data_ + size_) T(static_cast<T&&>(value));
    }
    ++size_;
    return *slot;
  }
  // Appends copies of `count` values.
  void append(const T* values, size_t count) {
    if (count == 0) return;
    KST_ASSERT(values != nullptr && count <= kMaxSize - size_);
    reserve(size_ + count);
    if constexpr (kPlain) {
      std::memcpy(static_cast<void*>(data_ + size_), values, count * sizeof(T));
    } else {
      for (size_t i = 0; i < count; ++i) new (data_ + size_ + i) T(values[i]);
    }
    size_ += count;
  }
  void pop_back() {
    KST_ASSERT(size_ > 0);
    data_[--size_].~T();
  }
  // Keeps the first `count` values.
  void truncate(size_t count) {
    KST_ASSERT(count <= size_);
    if constexpr (!kPlain) {
      for (size_t i = count; i < size_; ++i) data_[i].~T();
    }
    size_ = count;
  }
  void clear() { truncate(0); }
  // Makes the list `count` values long: the first ones kept, the others
  // made as T().
  void resize(size_t count) {
    if (count <= size_) {
      truncate(count);
      return;
    }
    reserve(count);
    for (size_t i = size_; i < count; ++i) new (data_ + i) T();
    size_ = count;
  }
  void reserve(size_t count) {
    if (count <= capacity_) return;
    KST_ASSERT(count <= kMaxSize);
    size_t bytes = capacity_ * sizeof(T);
    if constexpr (kPlain) {
      data_ = static_cast<T*>(grow_buffer(data_, count * sizeof(T), bytes));
    } else {
      T* moved = static_cast<T*>(grow_buffer(nullptr, count * sizeof(T), bytes));
      for (size_t i = 0; i < size_; ++i) {
        new (moved + i) T(static_cast<T&&>(data_[i]));
        data_[i].~T();
      }
      free_buffer(data_);
      data_ = moved;
    }
    capacity_ = bytes / sizeof(T);
  }

 private:
  void swap(List& other) noexcept {
    T* data = data_;
    size_t size = size_, capacity = capacity_;
    data_ = other.data_, size_ = other.size_, capacity_ = other.capacity_;
    other.data_ = data, other.size_ = size, other.capacity_ = capacity;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// An owned text. Its operations are out of line: messages are built in many
// places, and each place then compiles to a call.
class String {
 public:
  String() = default;
  String(Text text);
  String(const char* text);

  String& append(Text text);
  String& append(char c);
  // Appends `number` in decimal.
  String& append_number(size_t number);
  String& operator+=(Text text) { return append(text); }

  size_t size() const { return chars_.size(); }
  bool empty() const { return chars_.empty(); }
  const char* data() const { return chars_.data(); }
  Text view() const { return {chars_.data(), chars_.size()}; }

 private:
  List<char> chars_;
};

// The texts of `parts`, one after the other.
String joined(std::initializer_list<Text> parts);

// `a` followed by `b`.
String operator+(String a, Text b);
String operator+(String a, const String& b);
String operator+(String a, const char* b);
String operator+(Text a, const String& b);
String operator+(const char* a, const String& b);
inline bool operator==(const String& a, Text b) { return a.view() == b; }
inline bool operator!=(const String& a, Text b) { return a.view() != b; }

}  // namespace kst

#endif
