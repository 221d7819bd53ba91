#include "shell/export_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "common/gobject_ptr.hpp"

namespace kv {
namespace {

// As many links as the system itself follows before it gives up.
constexpr int kMaxLinks = 40;

// The file a chosen path stands for: the path itself, or for a symbolic link
// the file at the end of its chain (which need not exist yet).
Result<std::string> file_behind(const std::string& chosen) {
  std::string path = chosen;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    GStatBuf info;
    if (g_lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    GCharPtr link(g_file_read_link(path.c_str(), nullptr));
    if (!link) return Result<std::string>::failure(g_strerror(errno));
    if (g_path_is_absolute(link.get())) {
      path = link.get();
    } else {
      GCharPtr folder(g_path_get_dirname(path.c_str()));
      GCharPtr joined(g_build_filename(folder.get(), link.get(), nullptr));
      path = joined.get();
    }
  }
  return Result<std::string>::failure(g_strerror(ELOOP));
}

// fsync of a file or folder by name; the system's text when it fails.
Status flush(const std::string& path, int flags) {
  const int fd = g_open(path.c_str(), flags | O_CLOEXEC, 0);
  if (fd < 0) return Status::failure(g_strerror(errno));
  const int synced = fsync(fd);
  const int error = errno;
  close(fd);
  if (synced != 0) return Status::failure(g_strerror(error));
  return ok_status();
}

}  // namespace

Result<ExportFile> ExportFile::begin(const std::string& target) {
  auto file = file_behind(target);
  if (!file) return Result<ExportFile>::failure(file.error());
  GCharPtr parent(g_path_get_dirname(file.value().c_str()));
  // A short fixed pattern: the target's own name may already be as long as a
  // file name can be.
  GCharPtr folder(g_build_filename(parent.get(), ".kv-export-XXXXXX", nullptr));
  if (g_mkdtemp_full(folder.get(), 0700) == nullptr) return Result<ExportFile>::failure(g_strerror(errno));
  GCharPtr temp(g_build_filename(folder.get(), "export", nullptr));
  return ExportFile(file.value(), folder.get(), temp.get());
}

ExportFile::ExportFile(ExportFile&& other) noexcept
    : target_(std::move(other.target_)),
      folder_(std::exchange(other.folder_, std::string())),
      temp_(std::move(other.temp_)) {}

ExportFile::~ExportFile() { abandon(); }

Status ExportFile::commit() {
  if (folder_.empty()) return Status::failure(g_strerror(ENOENT));
  Status done = flush(temp_, O_RDONLY);
  if (done && g_rename(temp_.c_str(), target_.c_str()) != 0) done = Status::failure(g_strerror(errno));
  if (done) {
    // The rename itself reaches the disk only with its folder.
    GCharPtr parent(g_path_get_dirname(target_.c_str()));
    done = flush(parent.get(), O_RDONLY | O_DIRECTORY);
  }
  abandon();
  return done;
}

void ExportFile::abandon() {
  if (folder_.empty()) return;
  // The engine may have left a file of its own beside ours.
  std::unique_ptr<GDir, decltype(&g_dir_close)> dir(g_dir_open(folder_.c_str(), 0, nullptr), &g_dir_close);
  while (const gchar* name = dir ? g_dir_read_name(dir.get()) : nullptr) {
    GCharPtr path(g_build_filename(folder_.c_str(), name, nullptr));
    g_remove(path.get());
  }
  g_rmdir(folder_.c_str());
  folder_.clear();
}

}  // namespace kv
