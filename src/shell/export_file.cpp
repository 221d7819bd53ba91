#include "shell/export_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <utility>

#include "common/gobject_ptr.hpp"

namespace kv {

Result<ExportFile> ExportFile::begin(const std::string& target) {
  GCharPtr folder(g_path_get_dirname(target.c_str()));
  // A short fixed pattern: the target's own name may already be as long as a
  // file name can be.
  GCharPtr temp(g_build_filename(folder.get(), ".kv-export-XXXXXX", nullptr));
  const int fd = g_mkstemp_full(temp.get(), O_RDWR, 0600);
  if (fd < 0) return Result<ExportFile>::failure(g_strerror(errno));
  g_close(fd, nullptr);
  return ExportFile(target, temp.get());
}

ExportFile::ExportFile(ExportFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::exchange(other.temp_, std::string())) {}

ExportFile::~ExportFile() { abandon(); }

Status ExportFile::commit() {
  if (temp_.empty()) return Status::failure(g_strerror(ENOENT));
  if (g_rename(temp_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    abandon();
    return Status::failure(g_strerror(error));
  }
  temp_.clear();
  return ok_status();
}

void ExportFile::abandon() {
  if (temp_.empty()) return;
  g_remove(temp_.c_str());
  temp_.clear();
}

}  // namespace kv
