#pragma once

#include <string.h>

#include <cstddef>
#include <vector>

namespace kv {

// Overwrites the bytes in a way the compiler may not drop as a dead store.
inline void scrub_bytes(void* data, std::size_t size) {
  if (size > 0) explicit_bzero(data, size);
}

// Zero-fills every element in place, keeping the length.
template <typename T>
void scrub(std::vector<T>& values) {
  scrub_bytes(values.data(), values.size() * sizeof(T));
}

// A buffer of plaintext audio that is zero-filled before its memory goes back,
// on every path out of the scope that owns it.
template <typename T>
class ScrubbedBuffer {
 public:
  ScrubbedBuffer() = default;
  explicit ScrubbedBuffer(std::vector<T> values) : values_(std::move(values)) {}
  ScrubbedBuffer(const ScrubbedBuffer&) = delete;
  ScrubbedBuffer& operator=(const ScrubbedBuffer&) = delete;
  ScrubbedBuffer(ScrubbedBuffer&& other) noexcept : values_(std::move(other.values_)) {}
  ScrubbedBuffer& operator=(ScrubbedBuffer&& other) noexcept {
    if (this != &other) {
      release();
      values_ = std::move(other.values_);
    }
    return *this;
  }
  ~ScrubbedBuffer() { release(); }

  std::vector<T>& get() { return values_; }
  const std::vector<T>& get() const { return values_; }

  // Zero-fills the whole allocation (capacity, not only the length) and frees it.
  void release() {
    scrub_bytes(values_.data(), values_.capacity() * sizeof(T));
    std::vector<T>().swap(values_);
  }

 private:
  std::vector<T> values_;
};

}  // namespace kv
