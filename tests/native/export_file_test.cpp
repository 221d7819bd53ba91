#include "shell/export_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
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
  EXPECT_EQ(temp.parent_path().parent_path(), dir_) << "beside the target, so the move is one step on one file system";
  EXPECT_EQ(fs::symlink_status(temp.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all)
      << "whatever mode the engine gives the file, only the owner reaches it";
  EXPECT_FALSE(fs::exists(temp)) << "the engine creates the file itself";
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
  // with the system's reason and the private folder goes.
  auto file = ExportFile::begin((dir_ / "taken").string());
  ASSERT_TRUE(file);
  write(file.value().temp_path(), "all of it");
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

struct LinkCase {
  const char* name;
  // What the link holds; "@" stands for the test's folder.
  std::string link_text;
  bool target_exists;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class ExportOverALinkTest : public ExportFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ExportOverALinkTest, WritesTheFileTheLinkPointsToAndKeepsTheLink) {
  const LinkCase& c = GetParam();
  fs::create_directory(dir_ / "real");
  const fs::path pointed = dir_ / "real" / "report.pdf";
  if (c.target_exists) write(pointed, "old report");
  std::string text = c.link_text;
  if (text.front() == '@') text.replace(0, 1, dir_.string());
  // A chain of two links: the first points to the second.
  fs::create_symlink(text, dir_ / "second");
  fs::create_symlink("second", dir_ / "report.pdf");

  auto file = ExportFile::begin((dir_ / "report.pdf").string());
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(fs::path(file.value().target()).lexically_normal(), pointed);
  EXPECT_EQ(fs::path(file.value().temp_path()).parent_path().parent_path().lexically_normal(), dir_ / "real");
  write(file.value().temp_path(), "new report");
  ASSERT_TRUE(file.value().commit());

  EXPECT_EQ(read(pointed), "new report");
  EXPECT_TRUE(fs::is_symlink(dir_ / "report.pdf"));
  EXPECT_EQ(read(dir_ / "report.pdf"), "new report");
  EXPECT_EQ(names(), (std::vector<std::string>{"existing.bin", "real", "report.pdf", "second"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Links, ExportOverALinkTest,
                         ::testing::Values(LinkCase{"Relative", "real/report.pdf", true},
                                           LinkCase{"Absolute", "@/real/report.pdf", true},
                                           LinkCase{"ToAFileNotYetThere", "real/report.pdf", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportFileTest, ALinkThatLeadsToItselfIsRefused) {
  fs::create_symlink("loop", dir_ / "loop");
  auto file = ExportFile::begin((dir_ / "loop").string());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Too many levels of symbolic links");
  EXPECT_EQ(names(), (std::vector<std::string>{"existing.bin", "loop"}));
}

}  // namespace
}  // namespace kv
