#pragma once

#include <string>

namespace kv {

inline constexpr const char* kWebExtensionFile = "libkestravale-frame-channel.so";

// The folder of the web-process extension: beside the executable in the
// build tree, under lib/kestravale-desktop/ of an installed prefix.
std::string web_extension_dir();

}  // namespace kv
