// Writes the product icon as a PNG file of the size asked for:
// render_icon <pixels> <output.png>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "product_icon.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: render_icon <pixels> <output.png>\n");
    return 2;
  }
  const int size = std::atoi(argv[1]);
  // atoi gives 0 for text that is not a number, so this check rejects that too.
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "render_icon: size out of range\n");
    return 2;
  }
  auto pixels = kv::draw_product_icon(size);
  // The pixbuf borrows the pixel buffer without copying it. pixels is declared first and so is
  // destroyed last; keep that order. Each row takes size * 4 bytes.
  std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(
      gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4, nullptr, nullptr),
      &g_object_unref);
  GError* error = nullptr;
  if (!gdk_pixbuf_save(pixbuf.get(), argv[2], "png", &error, nullptr)) {
    std::fprintf(stderr, "render_icon: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  return 0;
}
