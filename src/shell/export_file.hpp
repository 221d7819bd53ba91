#pragma once

#include <optional>
#include <string>

#include "common/result.hpp"
#include "shell/export_records.hpp"

namespace kv {

// Why an export was refused before anything was written.
struct ExportRefusal {
  enum class Reason {
    // The system's own text is the subject.
    System,
    // A link in a shared sticky folder that neither this user nor the folder's owner owns.
    LinkOfOtherUser,
    // A file in a shared sticky folder that this user may not replace.
    FileOfOtherUser,
    Folder,
    CannotWriteIn,
    // A folder whose name the engine cannot take (not UTF-8).
    UnusableName,
  };
  Reason reason;
  // The path concerned, or the system's text.
  std::string subject;
};

// A file being exported. The engine writes it into a private folder (mode
// 0700) made beside its target, so the half-written file, however the engine
// creates it, is readable by nobody else and no one can put a link in its
// way. Once complete it is flushed to the disk, given the mode of the file it
// replaces (owner-only for a new one: it is decrypted plaintext) and moved
// over the target in one step, so a failed write (a full disk, a folder gone)
// leaves any existing file as it was. Where no folder can be made beside the
// target but the user may write the target itself, the private folder goes in
// `records` and the finished file is copied into the target in place.
//
// Links on the way are followed as a kernel that protects sticky shared
// folders follows them, whatever this machine's setting: a link in a sticky
// world-writable folder only when this user or the folder's owner owns it,
// and at most as many links as the system follows. The link itself is kept.
//
// The private folder is noted in `records` until it is gone, so a crash
// leaves nothing that the next sweep does not remove (export_records).
class ExportFile {
 public:
  static Result<ExportFile, ExportRefusal> begin(const std::string& chosen, const std::string& records);

  ExportFile(ExportFile&& other) noexcept;
  ExportFile& operator=(ExportFile&&) = delete;
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;
  ~ExportFile();

  // Where the engine writes the file.
  const std::string& temp_path() const { return temp_; }
  // The file that is replaced: the chosen one, or the file its links lead to.
  const std::string& target() const { return target_; }

  // Flushes the written file and puts it in place; a failure before that
  // leaves the target as it was. The private folder is removed either way.
  Status commit();
  // Removes the private folder and whatever is in it; the target is not touched.
  void abandon();

 private:
  ExportFile(std::string target, std::string folder, bool in_place, ExportRecord record);

  Status replace_target();
  Status write_in_place();

  std::string target_;
  std::string folder_;
  std::string temp_;
  bool in_place_;
  std::optional<ExportRecord> record_;
};

}  // namespace kv
