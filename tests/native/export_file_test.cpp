#include "shell/export_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kv {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

void write(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

class ExportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv-export-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    existing_ = dir_ / "existing.bin";
    write(existing_, "keep me");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path dir_;
  fs::path existing_;
};

TEST_F(ExportFileTest, TheTargetIsReplacedOnlyByAFinishedFile) {
  auto file = ExportFile::begin(existing_.string());
  ASSERT_TRUE(file) << file.error();
  const fs::path temp = file.value().temp_path();
  EXPECT_EQ(temp.parent_path(), dir_) << "beside the target, so the move is one step on one file system";
  EXPECT_EQ(fs::status(temp).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  write(temp, "the new content");
  EXPECT_EQ(read(existing_), "keep me") << "untouched while the download runs";

  ASSERT_TRUE(file.value().commit());
  EXPECT_EQ(read(existing_), "the new content");
  EXPECT_EQ(names(), std::vector<std::string>{"existing.bin"});
}

TEST_F(ExportFileTest, AFailedDownloadLeavesTheExistingFileAndNoTemporaryOne) {
  {
    auto file = ExportFile::begin(existing_.string());
    ASSERT_TRUE(file);
    write(file.value().temp_path(), "half of it");
    file.value().abandon();
  }
  {
    // Dropped without a commit, as when the window closes mid-download.
    auto file = ExportFile::begin(existing_.string());
    ASSERT_TRUE(file);
    write(file.value().temp_path(), "half of it");
  }
  EXPECT_EQ(read(existing_), "keep me");
  EXPECT_EQ(names(), std::vector<std::string>{"existing.bin"});
}

TEST_F(ExportFileTest, AMoveThatFailsKeepsTheExistingFile) {
  // The target turned into a folder while the download ran: the move fails
  // with the system's reason and the temporary file goes.
  auto file = ExportFile::begin((dir_ / "taken").string());
  ASSERT_TRUE(file);
  fs::create_directory(dir_ / "taken");
  write(dir_ / "taken" / "inside", "x");
  Status moved = file.value().commit();
  ASSERT_FALSE(moved);
  EXPECT_FALSE(moved.error().empty());
  EXPECT_EQ(names(), (std::vector<std::string>{"existing.bin", "taken"}));
  EXPECT_EQ(read(existing_), "keep me");
}

TEST_F(ExportFileTest, AFolderThatIsGoneIsReportedBeforeAnythingIsWritten) {
  auto file = ExportFile::begin((dir_ / "gone" / "report.pdf").string());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "No such file or directory");
}

}  // namespace
}  // namespace kv
