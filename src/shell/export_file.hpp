#pragma once

#include <string>

#include "common/result.hpp"

namespace kv {

// A file being exported: written under a temporary name in the folder of its
// target and moved over the target in one step only once it is complete, so
// a failed write (a full disk, a folder gone) leaves any existing file as it
// was. Dropped without `commit`, the temporary file is removed.
class ExportFile {
 public:
  // Creates the empty temporary file (owner-only) beside `target`; the
  // system's text when the folder cannot take it.
  static Result<ExportFile> begin(const std::string& target);

  ExportFile(ExportFile&& other) noexcept;
  ExportFile& operator=(ExportFile&&) = delete;
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;
  ~ExportFile();

  const std::string& temp_path() const { return temp_; }
  const std::string& target() const { return target_; }

  // Moves the written file over the target; on failure the temporary file is
  // removed and the target left as it was.
  Status commit();
  // Removes the temporary file; the target is not touched.
  void abandon();

 private:
  ExportFile(std::string target, std::string temp) : target_(std::move(target)), temp_(std::move(temp)) {}

  std::string target_;
  std::string temp_;
};

}  // namespace kv
