#pragma once

#include <string>

#include "shell/export_file.hpp"
#include "shell/host_texts.hpp"

namespace kv {

// The sentence that tells the user why an export was refused, in the texts'
// language; a path is shown as the file manager would show it, whatever its
// bytes.
std::string export_refusal_text(const ExportRefusal& refusal, const HostTexts& texts);

}  // namespace kv
