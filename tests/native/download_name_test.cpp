#include "shell/download_name.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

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
      // Direction controls go: "invoice\u202Efdp.exe" must not read as a PDF.
      {"invoice\u202Efdp.exe", "invoicefdp.exe"},
      {"\u2066a\u2069\u200Eb\u200F\u061C\u202A\u202B\u202C\u202D\u2067\u2068.txt", "ab.txt"},
      {"\u202E", "document"},
      {"\u202E..", "document"},
  };
  for (const auto& [suggested, expected] : cases) EXPECT_EQ(safe_download_name(suggested), expected) << suggested;
}

// The page shows these names as the host saves them, in the order they are stored.
TEST(DownloadName, SavesTheNameThePageShows) {
  std::ifstream file(KV_HIDDEN_NAMES);
  ASSERT_TRUE(file) << KV_HIDDEN_NAMES;
  const auto cases = nlohmann::json::parse(file).at("cases");
  ASSERT_FALSE(cases.empty());
  for (const auto& entry : cases) {
    const auto stored = entry.at("stored").get<std::string>();
    const auto shown = entry.at("shown").get<std::string>();
    EXPECT_EQ(safe_download_name(stored), shown) << stored;
    EXPECT_EQ(safe_download_name(shown), shown) << shown;
  }
}

TEST(DownloadName, KeepsMalformedBytesAsTheyAre) {
  EXPECT_EQ(safe_download_name("a\x85\xC2.txt"), "a\x85\xC2.txt");
  EXPECT_EQ(safe_download_name("b\xE2\x80.txt"), "b\xE2\x80.txt");
  EXPECT_EQ(safe_download_name("c\xF8\x88\x80\x80\x80.txt"), "c\xF8\x88\x80\x80\x80.txt");
}

TEST(DownloadName, IsCappedAt255BytesKeepingTheExtension) {
  struct Case {
    std::string suggested;
    std::string expected;
  };
  const std::string e_acute = "\u00E9";  // two bytes
  const Case cases[] = {
      {std::string(255, 'a'), std::string(255, 'a')},
      {std::string(300, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
      {std::string(300, 'a'), std::string(255, 'a')},
      // A character is never cut in two: 125 two-byte letters fill 250 bytes.
      [&] {
        std::string many;
        for (int i = 0; i < 200; ++i) many += e_acute;
        std::string kept;
        for (int i = 0; i < 125; ++i) kept += e_acute;
        return Case{many + ".txt", kept + ".txt"};
      }(),
      // A tail after the last dot that is too long to be an extension is cut like the rest.
      {std::string(200, 'a') + "." + std::string(100, 'b'), std::string(200, 'a') + "." + std::string(54, 'b')},
      // Blanks that the cut leaves at the end go too.
      {std::string(250, 'a') + std::string(10, ' ') + "b", std::string(250, 'a')},
  };
  for (const auto& c : cases) {
    const std::string name = safe_download_name(c.suggested);
    EXPECT_EQ(name, c.expected) << c.suggested;
    EXPECT_LE(name.size(), 255u);
  }
}

}  // namespace
}  // namespace kv
