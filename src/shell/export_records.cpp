#include "shell/export_records.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "common/file_descriptor.hpp"
#include "common/gobject_ptr.hpp"

namespace kv {
namespace {

constexpr const char* kRecordPrefix = "export-";

using DirPtr = std::unique_ptr<GDir, decltype(&g_dir_close)>;

// A file's whole content, read from its start; empty on any failure.
std::string read_all(int fd) {
  std::string content;
  char chunk[4096];
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(fd, chunk, sizeof chunk, at);
    if (got <= 0) break;
    content.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
  return content;
}

// One record: left alone while its export lives or while it is still being
// written (empty), else its folder is removed and then the record.
void sweep_record(const std::string& path) {
  const int fd = g_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    const std::string folder = read_all(fd);
    if (!folder.empty() && remove_export_folder(folder)) g_remove(path.c_str());
  }
  close(fd);
}

}  // namespace

bool remove_export_folder(const std::string& folder) {
  GCharPtr name(g_path_get_basename(folder.c_str()));
  if (!g_str_has_prefix(name.get(), kExportFolderPrefix)) return true;
  GStatBuf info;
  if (g_lstat(folder.c_str(), &info) != 0) return errno == ENOENT;
  // Whatever stands there now is not a folder this user made: nothing of ours is left.
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return true;
  DirPtr dir(g_dir_open(folder.c_str(), 0, nullptr), &g_dir_close);
  while (const gchar* entry = dir ? g_dir_read_name(dir.get()) : nullptr) {
    GCharPtr path(g_build_filename(folder.c_str(), entry, nullptr));
    g_remove(path.get());
  }
  return g_rmdir(folder.c_str()) == 0 || errno == ENOENT;
}

Result<ExportRecord, int> ExportRecord::write(const std::string& records, const std::string& folder) {
  using R = Result<ExportRecord, int>;
  if (g_mkdir_with_parents(records.c_str(), 0700) != 0) return R::failure(errno);
  GCharPtr path(g_build_filename(records.c_str(), "export-XXXXXX", nullptr));
  const int fd = g_mkstemp_full(path.get(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return R::failure(errno);
  ExportRecord record(fd, path.get());
  // Locked before it names anything: a sweep that sees it empty leaves it be.
  if (flock(fd, LOCK_EX) != 0) return R::failure(errno);
  if (!write_all(fd, folder) || fsync(fd) != 0) return R::failure(errno);
  return R(std::move(record));
}

ExportRecord::ExportRecord(ExportRecord&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

ExportRecord::~ExportRecord() {
  if (fd_ < 0) return;
  g_remove(path_.c_str());
  close(fd_);
}

void ExportRecord::leave_for_sweep() {
  if (fd_ < 0) return;
  close(std::exchange(fd_, -1));
}

void sweep_export_records(const std::string& records) {
  DirPtr dir(g_dir_open(records.c_str(), 0, nullptr), &g_dir_close);
  while (const gchar* name = dir ? g_dir_read_name(dir.get()) : nullptr) {
    if (!g_str_has_prefix(name, kRecordPrefix)) continue;
    GCharPtr path(g_build_filename(records.c_str(), name, nullptr));
    sweep_record(path.get());
  }
}

}  // namespace kv
