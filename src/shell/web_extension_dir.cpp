/*
 * Locates the web-process extension by testing for its file beside the running executable, else
 * falling back to the library folder.
 */
#include "shell/web_extension_dir.hpp"

#include <glib.h>

#include "common/gobject_ptr.hpp"

namespace kv {

std::string web_extension_dir() {
  // Null when the link cannot be read; the search then starts from the working directory.
  GCharPtr executable(g_file_read_link("/proc/self/exe", nullptr));
  GCharPtr bin_dir(g_path_get_dirname(executable ? executable.get() : "."));
  GCharPtr beside(g_build_filename(bin_dir.get(), "web-extension", nullptr));
  GCharPtr beside_file(g_build_filename(beside.get(), kWebExtensionFile, nullptr));
  if (g_file_test(beside_file.get(), G_FILE_TEST_IS_REGULAR)) return beside.get();
  GCharPtr installed(g_build_filename(bin_dir.get(), "..", "lib", "kestravale-desktop", nullptr));
  return installed.get();
}

}  // namespace kv
