#include "shell/download_name.hpp"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(DownloadName, KeepsOnlyASafeLastComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\ana\\note.txt", "note.txt"},
      {"a\nb\x7f.txt", "ab.txt"},
      {"  spaced name.txt  ", "spaced name.txt"},
      {"..", "document"},
      {".", "document"},
      {"dir/..", "document"},
      {"folder/", "document"},
      {"", "document"},
      {"\t\r", "document"},
      {"résumé 2026.pdf", "résumé 2026.pdf"},
  };
  for (const auto& [suggested, expected] : cases) EXPECT_EQ(safe_download_name(suggested), expected) << suggested;
}

}  // namespace
}  // namespace kv
