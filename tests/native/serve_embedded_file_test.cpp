/*
 * Checks the page files built into the program and how a request address is turned into one of
 * them. The table is tested on its own first, then through serve_embedded_file, which adds address
 * parsing, a fallback to the page and a content type. The extension table, the byte sniffing and
 * the percent decoding are also tested directly. The tests find the script and the style sheet by
 * extension, since their full names are not fixed here.
 */
#include "serve_embedded_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "content_type.hpp"
#include "embedded_assets.hpp"
#include "shell/navigation_policy.hpp"

namespace kv {
namespace {

// Gives the first matching key, or an empty string if there is none, which then fails the prefix
// checks on the asset paths. The page is skipped so that only assets can match.
std::string asset_with_extension(const std::string& ext) {
  for (const auto& f : embedded_asset_table().files) {
    if (std::string(f.key).ends_with(ext) && f.key != "/index.html") return std::string(f.key);
  }
  return {};
}

// A failed request is recorded as a test failure and gives empty text, so the remaining cases
// still run; `type` is then left as it was.
std::string served_text(const std::string& uri, std::string* type = nullptr) {
  auto served = serve_embedded_file(embedded_asset_table(), uri, kAppOrigin);
  EXPECT_TRUE(served.ok()) << uri;
  if (!served) return {};
  if (type) *type = served.value().content_type;
  return std::string(served.value().body.begin(), served.value().body.end());
}

TEST(EmbeddedAssets, TableHoldsExactlyThePageOneStyleSheetAndOneScript) {
  auto table = embedded_asset_table();
  ASSERT_EQ(table.files.size(), 3u);
  const std::string css = asset_with_extension(".css");
  const std::string js = asset_with_extension(".js");
  ASSERT_TRUE(css.starts_with("/assets/index-"));
  ASSERT_TRUE(js.starts_with("/assets/index-"));
  auto page = table.get("/index.html");
  ASSERT_TRUE(page);
  const std::string html(page->begin(), page->end());
  // The page must name the very keys the table holds, or it would load without its script or
  // style.
  EXPECT_NE(html.find("src=\"" + js + "\""), std::string::npos);
  EXPECT_NE(html.find("href=\"" + css + "\""), std::string::npos);
  EXPECT_NE(html.find("<html lang=\"it\" class=\"dark\">"), std::string::npos);
  EXPECT_NE(html.find("<title>Kestravale Desktop \xC2\xB7 Quantum-Safe Endpoint</title>"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  ASSERT_EQ(table.script_hashes.size(), 1u);
  EXPECT_TRUE(std::string(table.script_hashes[0]).starts_with("'sha256-"));
  // Stored compressed, decoded on each lookup into a fresh buffer.
  for (const auto& f : table.files) EXPECT_LT(f.brotli.size(), table.get(f.key)->size()) << f.key;
  // The table gives nothing for an unknown key; falling back to the page is the work of
  // serve_embedded_file.
  EXPECT_FALSE(table.get("/missing.js"));
}

TEST(EmbeddedAssets, RequestsResolveToTheRightFileAndType) {
  const std::string page = served_text("kestravale://app/index.html");
  const std::string js_path = asset_with_extension(".js");
  const std::string css_path = asset_with_extension(".css");
  const std::string script = served_text("kestravale://app" + js_path);
  const std::string sheet = served_text("kestravale://app" + css_path);

  struct Case {
    std::string uri;
    const std::string* body;
    const char* type;
  };
  // Query and fragment are cut off whichever comes first: "?v=2#frag" and "#frag?v=2" both leave
  // the script's path. Broken escapes and bytes that are not UTF-8 end at the page instead of an
  // error.
  const Case cases[] = {
      {"kestravale://app", &page, "text/html"},
      {"kestravale://app/", &page, "text/html"},
      {"kestravale://app/index.html/", &page, "text/html"},
      {"kestravale://app/index%2Ehtml", &page, "text/html"},
      {"kestravale://app/index", &page, "text/html"},
      {"kestravale://app/?x=1#top", &page, "text/html"},
      {"kestravale://app" + js_path + "?v=2#frag", &script, "text/javascript"},
      {"kestravale://app" + js_path + "#frag?v=2", &script, "text/javascript"},
      {"kestravale://app" + css_path, &sheet, "text/css"},
      {"kestravale://app/no/such/route", &page, "text/html"},
      {"kestravale://app/%FF%FE", &page, "text/html"},
      {"kestravale://app/%", &page, "text/html"},
      // A missing file still gets the page, typed by the requested extension.
      {"kestravale://app/assets/stale.css", &page, "text/css"},
      {"kestravale://app/data.json", &page, "application/json"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a type left from the case before cannot pass the check.
    std::string type;
    EXPECT_EQ(served_text(c.uri, &type), *c.body) << c.uri;
    EXPECT_EQ(type, c.type) << c.uri;
  }
}

TEST(EmbeddedAssets, ExtensionTableAndSniffing) {
  // Matching is case-sensitive: "a.CSS" gets text/html, just like a name without an extension or
  // the unlisted "a.wasm".
  const std::pair<const char*, const char*> cases[] = {
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.bin", "application/octet-stream"},
      {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      {"a.wasm", "text/html"},
      {"noext", "text/html"},
      {"a.CSS", "text/html"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for_extension(path), type) << path;

  const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0};
  EXPECT_EQ(sniff_content_type(png), "image/png");
  const std::uint8_t pdf[] = {'%', 'P', 'D', 'F', '-'};
  EXPECT_EQ(sniff_content_type(pdf), "application/pdf");
  // Plain text has no signature at its start, so the sniffer gives no answer instead of guessing.
  const std::uint8_t text[] = {'b', 'o', 'd', 'y', '{', '}'};
  EXPECT_FALSE(sniff_content_type(text));
}

TEST(EmbeddedAssets, PercentDecodingReplacesInvalidUtf8) {
  EXPECT_EQ(percent_decode_lossy("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode_lossy("/%C3%A8"), "/\xC3\xA8");
  // The byte FF cannot occur in UTF-8 and becomes one U+FFFD, written EF BF BD.
  EXPECT_EQ(percent_decode_lossy("/%FF"), "/\xEF\xBF\xBD");
  // An escape without two hex digits stays as written: "zz" is not hex, and "%4" is cut short.
  EXPECT_EQ(percent_decode_lossy("/%zz%4"), "/%zz%4");
  // ED A0 80 would encode a surrogate, which UTF-8 forbids. ED may not be followed by A0, so it is
  // replaced alone, and the two stray continuation bytes get one U+FFFD each.
  EXPECT_EQ(percent_decode_lossy("/%ED%A0%80"), "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kv
