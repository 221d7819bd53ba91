#pragma once

#include <string>

#include "common/result.hpp"

namespace kv {

// A file being exported. The engine writes it into a private folder (mode
// 0700) made beside its target, so the half-written file, however the engine
// creates it, is readable by nobody else and no one can put a link in its
// way. Once complete it is flushed to the disk and moved over the target in
// one step, so a failed write (a full disk, a folder gone) leaves any
// existing file as it was. A target that is a symbolic link is written
// through: the file it points to is replaced and the link kept. The private
// folder goes in every case; dropped without `commit`, nothing is left.
class ExportFile {
 public:
  // Makes the private folder beside the file `target` names; the system's
  // text when its folder cannot take it.
  static Result<ExportFile> begin(const std::string& target);

  ExportFile(ExportFile&& other) noexcept;
  ExportFile& operator=(ExportFile&&) = delete;
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;
  ~ExportFile();

  // Where the engine writes the file.
  const std::string& temp_path() const { return temp_; }
  // The file that is replaced: the chosen one, or the file its link points to.
  const std::string& target() const { return target_; }

  // Flushes the written file, moves it over the target and flushes the
  // target's folder; a failure before the move leaves the target as it was.
  // The private folder is removed either way.
  Status commit();
  // Removes the private folder and whatever is in it; the target is not touched.
  void abandon();

 private:
  ExportFile(std::string target, std::string folder, std::string temp)
      : target_(std::move(target)), folder_(std::move(folder)), temp_(std::move(temp)) {}

  std::string target_;
  std::string folder_;
  std::string temp_;
};

}  // namespace kv
