#pragma once

#include <string>

#include "common/result.hpp"

namespace kv {

// The name every private export folder starts with; nothing else is ever
// removed from a record.
inline constexpr const char* kExportFolderPrefix = ".kv-export-";

// Removes a private export folder and the files in it (the engine may leave
// one of its own beside ours); false when the folder is still there.
bool remove_export_folder(const std::string& folder);

// A note, in the app's data folder, that a private export folder exists. It
// is held locked while this process lives, so a sweep (of this or another
// instance) leaves it alone; a crash releases the lock, and the next sweep
// removes the folder it names.
class ExportRecord {
 public:
  // Writes the note for `folder` in `records`; the errno on failure.
  static Result<ExportRecord, int> write(const std::string& records, const std::string& folder);

  ExportRecord(ExportRecord&& other) noexcept;
  ExportRecord& operator=(ExportRecord&&) = delete;
  ExportRecord(const ExportRecord&) = delete;
  ExportRecord& operator=(const ExportRecord&) = delete;
  // Drops the note; the folder it names must be gone by then.
  ~ExportRecord();
  // Keeps the note but lets go of it, for a folder that could not be removed
  // yet: the next sweep removes both.
  void leave_for_sweep();

 private:
  ExportRecord(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// Removes every recorded folder whose export no live process holds, and its
// note; a folder that cannot be removed yet keeps its note for a later sweep.
void sweep_export_records(const std::string& records);

}  // namespace kv
