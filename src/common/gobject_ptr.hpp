/*
 * Gives GLib resources a single owner that releases them with the matching GLib call when it goes
 * out of scope. Each alias pairs unique_ptr with one of the deleters.
 */
#pragma once

#include <glib-object.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
struct GBytesUnref {
  void operator()(GBytes* b) const {
    if (b) g_bytes_unref(b);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// Hands a byte vector to GLib without copying it.
inline GBytesPtr bytes_from_vector(std::vector<std::uint8_t> data) {
  auto holder = std::make_unique<std::vector<std::uint8_t>>(std::move(data));
  // Address and size are read before release() empties `holder`. From then on the GBytes owns the
  // vector, and its free function deletes it with the last reference.
  const auto* start = holder->data();
  const auto size = holder->size();
  return GBytesPtr(g_bytes_new_with_free_func(
      start, size,
      [](gpointer p) { std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(p)); },
      holder.release()));
}

}  // namespace kv
