#include "shell/export_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_descriptor.hpp"
#include "common/gobject_ptr.hpp"

namespace kv {
namespace {

using Reason = ExportRefusal::Reason;
using Begun = Result<ExportFile, ExportRefusal>;

// As many links as the system itself follows in one path before it gives up.
constexpr int kMaxLinks = 40;
// Mode of a new file: it holds decrypted plaintext.
constexpr mode_t kNewFileMode = 0600;
// Tries at a free private-folder name before giving up.
constexpr int kNameTries = 100;

ExportRefusal system_refusal(int error) { return {Reason::System, g_strerror(error)}; }

// Adds the parts of `path` to the parts still to walk, so that its first part is taken next.
void push_parts(std::vector<std::string>& pending, const char* path) {
  std::unique_ptr<gchar*, decltype(&g_strfreev)> parts(g_strsplit(path, "/", -1), &g_strfreev);
  std::vector<std::string> ordered;
  for (gchar** part = parts.get(); *part; ++part) {
    if (**part != '\0' && std::string_view(*part) != ".") ordered.emplace_back(*part);
  }
  pending.insert(pending.end(), ordered.rbegin(), ordered.rend());
}

// The rule of a kernel that protects sticky shared folders: a link there is
// followed only by its owner or when the folder's owner owns it.
bool may_follow(const GStatBuf& link, const std::string& folder) {
  GStatBuf dir;
  if (g_stat(folder.c_str(), &dir) != 0) return false;
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == dir.st_uid;
}

// In a sticky folder only the file's owner, the folder's owner or root may
// replace a file.
bool may_replace(const GStatBuf& file, const std::string& folder) {
  GStatBuf dir;
  if (g_stat(folder.c_str(), &dir) != 0 || (dir.st_mode & S_ISVTX) == 0) return true;
  const uid_t user = geteuid();
  return user == 0 || file.st_uid == user || dir.st_uid == user;
}

Result<std::string, int> read_link(const std::string& path) {
  std::vector<char> text(PATH_MAX + 1);
  const ssize_t length = readlink(path.c_str(), text.data(), text.size());
  if (length < 0) return Result<std::string, int>::failure(errno);
  if (static_cast<std::size_t>(length) >= text.size()) return Result<std::string, int>::failure(ENAMETOOLONG);
  return std::string(text.data(), static_cast<std::size_t>(length));
}

// The file a chosen path stands for, every link on the way resolved as the
// kernel resolves it; the last part need not exist yet.
Result<std::string, ExportRefusal> resolve(const std::string& chosen) {
  using R = Result<std::string, ExportRefusal>;
  std::string real = "/";
  if (!g_path_is_absolute(chosen.c_str())) {
    GCharPtr here(g_get_current_dir());
    real = here.get();
  }
  std::vector<std::string> pending;
  push_parts(pending, chosen.c_str());
  int links = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == "..") {
      // `real` holds no link, so its parent is the folder above.
      GCharPtr up(g_path_get_dirname(real.c_str()));
      real = up.get();
      continue;
    }
    GCharPtr next(g_build_filename(real.c_str(), part.c_str(), nullptr));
    GStatBuf info;
    if (g_lstat(next.get(), &info) != 0) {
      const int error = errno;
      if (error == ENOENT && pending.empty()) return std::string(next.get());
      return R::failure(system_refusal(error));
    }
    if (S_ISLNK(info.st_mode)) {
      if (++links > kMaxLinks) return R::failure(system_refusal(ELOOP));
      if (!may_follow(info, real)) return R::failure({Reason::LinkOfOtherUser, next.get()});
      auto text = read_link(next.get());
      if (!text) return R::failure(system_refusal(text.error()));
      if (g_path_is_absolute(text.value().c_str())) real = "/";
      push_parts(pending, text.value().c_str());
      continue;
    }
    if (!pending.empty() && !S_ISDIR(info.st_mode)) return R::failure(system_refusal(ENOTDIR));
    real = next.get();
  }
  return real;
}

std::string random_folder_name(const std::string& parent) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = kExportFolderPrefix;
  for (int i = 0; i < 6; ++i) name += kLetters[g_random_int_range(0, static_cast<gint32>(kLetters.size()))];
  GCharPtr path(g_build_filename(parent.c_str(), name.c_str(), nullptr));
  return path.get();
}

struct PrivateFolder {
  std::string path;
  ExportRecord record;
};

bool is_denied(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Makes an owner-only folder in `parent`, noted in `records` before it
// exists, so that no crash leaves it unnoted.
Result<PrivateFolder, ExportRefusal> make_private_folder(const std::string& parent, const std::string& records) {
  using R = Result<PrivateFolder, ExportRefusal>;
  for (int tries = 0; tries < kNameTries; ++tries) {
    std::string folder = random_folder_name(parent);
    auto record = ExportRecord::write(records, folder);
    if (!record) return R::failure(system_refusal(record.error()));
    if (g_mkdir(folder.c_str(), 0700) == 0) return PrivateFolder{std::move(folder), std::move(record.value())};
    const int error = errno;
    if (is_denied(error)) return R::failure({Reason::CannotWriteIn, parent});
    if (error != EEXIST) return R::failure(system_refusal(error));
  }
  return R::failure(system_refusal(EEXIST));
}

// fsync of a file or folder by name; the system's text when it fails.
Status flush(const std::string& path, int flags) {
  Fd fd(g_open(path.c_str(), flags | O_CLOEXEC, 0));
  if (fd.get() < 0) return Status::failure(g_strerror(errno));
  if (fsync(fd.get()) != 0) return Status::failure(g_strerror(errno));
  return ok_status();
}

// Copies all of `from` into `to` from its start.
Status copy_bytes(int from, int to, off_t size) {
  std::vector<char> chunk(1 << 20);
  for (off_t at = 0; at < size;) {
    const ssize_t got = pread(from, chunk.data(), chunk.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Status::failure(g_strerror(got < 0 ? errno : EIO));
    if (lseek(to, at, SEEK_SET) < 0) return Status::failure(g_strerror(errno));
    Status put = write_all(to, std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    if (!put) return put;
    at += got;
  }
  return ok_status();
}

}  // namespace

Begun ExportFile::begin(const std::string& chosen, const std::string& records) {
  auto resolved = resolve(chosen);
  if (!resolved) return Begun::failure(resolved.error());
  const std::string& target = resolved.value();
  GCharPtr parent(g_path_get_dirname(target.c_str()));
  GStatBuf existing;
  const bool exists = g_lstat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return Begun::failure({Reason::Folder, chosen});
  if (exists && !may_replace(existing, parent.get())) return Begun::failure({Reason::FileOfOtherUser, chosen});
  // The engine takes the file's place as text: a folder name that is not is never written to.
  if (!g_utf8_validate(parent.get(), -1, nullptr)) return Begun::failure({Reason::UnusableName, parent.get()});

  auto beside = make_private_folder(parent.get(), records);
  if (beside) return ExportFile(target, beside.value().path, false, std::move(beside.value().record));
  if (beside.error().reason != Reason::CannotWriteIn) return Begun::failure(beside.error());
  // No folder beside it, but the file itself may be written: it is written in place.
  if (!exists || !S_ISREG(existing.st_mode) || g_access(target.c_str(), W_OK) != 0)
    return Begun::failure(beside.error());
  auto apart = make_private_folder(records, records);
  if (!apart) return Begun::failure(apart.error());
  return ExportFile(target, apart.value().path, true, std::move(apart.value().record));
}

ExportFile::ExportFile(std::string target, std::string folder, bool in_place, ExportRecord record)
    : target_(std::move(target)), folder_(std::move(folder)), in_place_(in_place), record_(std::move(record)) {
  GCharPtr temp(g_build_filename(folder_.c_str(), "export", nullptr));
  temp_ = temp.get();
}

ExportFile::ExportFile(ExportFile&& other) noexcept
    : target_(std::move(other.target_)),
      folder_(std::exchange(other.folder_, std::string())),
      temp_(std::move(other.temp_)),
      in_place_(other.in_place_),
      record_(std::move(other.record_)) {
  other.record_.reset();
}

ExportFile::~ExportFile() { abandon(); }

Status ExportFile::commit() {
  if (folder_.empty()) return Status::failure(g_strerror(ENOENT));
  Status done = in_place_ ? write_in_place() : replace_target();
  abandon();
  return done;
}

Status ExportFile::replace_target() {
  GStatBuf old;
  const bool replaces = g_lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  {
    Fd file(g_open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (file.get() < 0) return Status::failure(g_strerror(errno));
    if (fchmod(file.get(), replaces ? (old.st_mode & 0777) : kNewFileMode) != 0 || fsync(file.get()) != 0)
      return Status::failure(g_strerror(errno));
  }
  if (g_rename(temp_.c_str(), target_.c_str()) != 0) return Status::failure(g_strerror(errno));
  // The rename itself reaches the disk only with its folder.
  GCharPtr parent(g_path_get_dirname(target_.c_str()));
  return flush(parent.get(), O_RDONLY | O_DIRECTORY);
}

Status ExportFile::write_in_place() {
  Fd from(g_open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
  if (from.get() < 0) return Status::failure(g_strerror(errno));
  Fd to(g_open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0));
  if (to.get() < 0) return Status::failure(g_strerror(errno));
  struct stat source {};
  struct stat place {};
  if (fstat(from.get(), &source) != 0 || fstat(to.get(), &place) != 0) return Status::failure(g_strerror(errno));
  if (!S_ISREG(place.st_mode)) return Status::failure(g_strerror(EINVAL));
  // The room is taken before any byte changes, so a full disk keeps the old file whole.
  const int room = posix_fallocate(to.get(), 0, source.st_size);
  if (room != 0 && room != EOPNOTSUPP && room != EINVAL) return Status::failure(g_strerror(room));
  Status copied = copy_bytes(from.get(), to.get(), source.st_size);
  if (!copied) return copied;
  if (ftruncate(to.get(), source.st_size) != 0 || fsync(to.get()) != 0) return Status::failure(g_strerror(errno));
  return ok_status();
}

void ExportFile::abandon() {
  if (folder_.empty()) return;
  if (!remove_export_folder(folder_) && record_) record_->leave_for_sweep();
  folder_.clear();
  record_.reset();
}

}  // namespace kv
