// The library's own small containers: an owned text and a growable list of
// plain values. They stand where std::string and std::vector would, because
// every unit that a user's build compiles includes them: those headers, and
// the code their templates instantiate, cost each unit several times what
// these do.
#ifndef KESTRELON_HOST_SMALL_H
#define KESTRELON_HOST_SMALL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>
#include <type_traits>

namespace kst {

// Grows a buffer to hold at least `needed` bytes, doubling its `capacity`
// (in bytes), and keeps its contents; a null `data` is a new buffer. Throws
// std::bad_alloc when memory runs out.
void* grow_buffer(void* data, size_t needed, size_t& capacity);
void free_buffer(void* data);

// A growable list. Values that copy as their bytes do move by memcpy and
// realloc; others are moved one by one, so they must not throw when moved.
template <typename T>
class List {
  static constexpr bool kPlain = std::is_trivially_copyable<T>::value;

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
  T& operator[](size_t index) { return data_[index]; }
  const T& operator[](size_t index) const { return data_[index]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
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
    reserve(size_ + count);
    if constexpr (kPlain) {
      std::memcpy(static_cast<void*>(data_ + size_), values, count * sizeof(T));
    } else {
      for (size_t i = 0; i < count; ++i) new (data_ + size_ + i) T(values[i]);
    }
    size_ += count;
  }
  void pop_back() { data_[--size_].~T(); }
  void clear() {
    if constexpr (!kPlain) {
      for (size_t i = 0; i < size_; ++i) data_[i].~T();
    }
    size_ = 0;
  }
  void reserve(size_t count) {
    if (count <= capacity_) return;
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
  String(std::string_view text);
  String(const char* text);

  String& append(std::string_view text);
  String& append(char c);
  // Appends `number` in decimal.
  String& append_number(size_t number);
  String& operator+=(std::string_view text) { return append(text); }

  size_t size() const { return chars_.size(); }
  bool empty() const { return chars_.empty(); }
  const char* data() const { return chars_.data(); }
  std::string_view view() const { return {chars_.data(), chars_.size()}; }
  operator std::string_view() const { return view(); }

 private:
  List<char> chars_;
};

// The texts of `parts`, one after the other.
String joined(std::initializer_list<std::string_view> parts);

// `a` followed by `b`.
String operator+(String a, std::string_view b);
String operator+(String a, const String& b);
String operator+(String a, const char* b);
String operator+(std::string_view a, const String& b);
String operator+(const char* a, const String& b);
inline bool operator==(const String& a, std::string_view b) { return a.view() == b; }
inline bool operator!=(const String& a, std::string_view b) { return a.view() != b; }

}  // namespace kst

#endif
