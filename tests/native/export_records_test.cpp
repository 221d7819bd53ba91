/*
 * Runs sweep_export_records against real folders under /tmp and checks what it deletes and what it
 * leaves. An export under way shows up in two places: a private folder beside its destination and
 * a note in the records folder. The tests count both, before and after a sweep. One test takes two
 * exports through begin, one ending in a crash and the other in commit; the others write their
 * notes by hand.
 */
#include "shell/export_records.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/export_file.hpp"

namespace kv {
namespace {

namespace fs = std::filesystem;

fs::path make_temp_dir(const char* name) {
  // mkdtemp fills in the X's in place, so it needs a writable buffer, and that same string then
  // holds the real path.
  std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

class ExportRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir("kv-sweep-test");
    // Left uncreated on purpose: begin must cope with a missing records folder, and notes() counts
    // one as zero because directory_iterator would throw.
    records_ = dir_ / "data" / "exports";
    saved_ = dir_ / "saved";
    fs::create_directories(saved_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Private export folders in the folder where exports go.
  int private_folders() const {
    int found = 0;
    for (const auto& entry : fs::directory_iterator(saved_))
      found += entry.path().filename().string().starts_with(kExportFolderPrefix) ? 1 : 0;
    return found;
  }
  int notes() const {
    return fs::exists(records_) ? static_cast<int>(std::distance(fs::directory_iterator(records_), {})) : 0;
  }

  fs::path dir_;
  fs::path records_;
  fs::path saved_;
};

TEST_F(ExportRecordsTest, WhatACrashLeftIsSweptAndALiveExportIsNot) {
  // An export cut short by a crash: its process ends with the half-written
  // file in place, as the engine may even finish writing it after the app died.
  const pid_t child = fork();
  if (child == 0) {
    auto file = ExportFile::begin((saved_ / "report.pdf").string(), records_.string());
    if (file) std::ofstream(file.value().temp_path()) << "the decrypted document";
    // _exit skips destructors and exit handlers, so nothing of `file` is tidied up. The text is
    // already on disk, since the temporary stream closed at the end of its statement.
    _exit(file ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(private_folders(), 1);
  ASSERT_EQ(notes(), 1);

  auto live = ExportFile::begin((saved_ / "other.pdf").string(), records_.string());
  ASSERT_TRUE(live);
  std::ofstream(live.value().temp_path()) << "being written";
  // Two folders and two notes exist here, and the child has been reaped. One of each must go, and
  // the temp_path check shows which stayed.
  sweep_export_records(records_.string());
  EXPECT_EQ(private_folders(), 1) << "only the live export's folder is left";
  EXPECT_TRUE(fs::exists(live.value().temp_path()));
  EXPECT_EQ(notes(), 1);

  ASSERT_TRUE(live.value().commit());
  EXPECT_EQ(private_folders(), 0);
  EXPECT_EQ(notes(), 0);
  EXPECT_FALSE(fs::exists(saved_ / "report.pdf"));
}

TEST_F(ExportRecordsTest, ANoteNeverRemovesWhatIsNotAnExportFolderOfThisUser) {
  fs::create_directories(records_);
  const fs::path precious = saved_ / "precious";
  fs::create_directory(precious);
  std::ofstream(precious / "keep") << "keep";
  // Has the right prefix but is a symlink: a sweep that followed it would delete precious/keep.
  const fs::path lookalike = saved_ / (std::string(kExportFolderPrefix) + "link");
  fs::create_directory_symlink(precious, lookalike);
  std::ofstream(records_ / "export-plain") << precious.string();
  std::ofstream(records_ / "export-link") << lookalike.string();

  sweep_export_records(records_.string());
  EXPECT_TRUE(fs::exists(precious / "keep"));
  EXPECT_TRUE(fs::is_symlink(lookalike));
  EXPECT_EQ(notes(), 0) << "notes that name nothing of ours are dropped";
}

TEST_F(ExportRecordsTest, AnEmptyNoteIsOneBeingWrittenAndIsLeftAlone) {
  fs::create_directories(records_);
  // Opening the stream creates a file of zero bytes.
  std::ofstream(records_ / "export-new").flush();
  sweep_export_records(records_.string());
  EXPECT_EQ(notes(), 1);
}

}  // namespace
}  // namespace kv
