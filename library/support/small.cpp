#include "library/support/small.h"

#include <cstdlib>
#include <new>

namespace kst {

void* grow_buffer(void* data, size_t needed, size_t& capacity) {
  // Small lists are common: the first buffer holds a few values at once.
  size_t grown = capacity < 128 ? 128 : capacity;
  while (grown < needed) grown *= 2;
  void* moved = std::realloc(data, grown);
  if (moved == nullptr) throw std::bad_alloc();
  capacity = grown;
  return moved;
}

void free_buffer(void* data) {
  // Most lists never grow, and hand no buffer back: the host's allocator
  // is not called for them.
  if (data != nullptr) std::free(data);
}

String::String(Text text) { append(text); }
String::String(const char* text) { append(Text(text)); }

String& String::append(Text text) {
  chars_.append(text.data(), text.size());
  return *this;
}

String& String::append(char c) {
  chars_.push_back(c);
  return *this;
}

String& String::append_number(size_t number) {
  char digits[20];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) append(digits[--count]);
  return *this;
}

String joined(std::initializer_list<Text> parts) {
  String text;
  for (Text part : parts) text.append(part);
  return text;
}

String operator+(String a, Text b) { return a.append(b); }
String operator+(String a, const String& b) { return a.append(b.view()); }
String operator+(String a, const char* b) { return a.append(b); }
String operator+(Text a, const String& b) { return String(a).append(b); }
String operator+(const char* a, const String& b) { return String(a).append(b); }

}  // namespace kst
