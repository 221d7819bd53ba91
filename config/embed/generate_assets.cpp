// Build step: compresses the web build with Brotli and writes the C++ table
// that the executable serves the page from.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> compress(const std::vector<unsigned char>& input) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(input.size()) + 64);
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(), input.data(),
                             &out_size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

std::string sha256_base64(const std::vector<unsigned char>& input) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(input.data(), input.size(), digest);
  unsigned char encoded[64];
  int n = EVP_EncodeBlock(encoded, digest, sizeof digest);
  return std::string(reinterpret_cast<char*>(encoded), n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: generate_assets <web build dir> <output.cpp>\n";
    return 2;
  }
  const fs::path root = argv[1];
  if (!fs::exists(root / "index.html")) {
    std::cerr << "generate_assets: " << (root / "index.html") << " is missing; build the web client first\n";
    return 1;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  std::ostringstream code;
  code << "// Generated at build time from the web client's build. Do not edit.\n"
       << "#include \"embedded_assets.hpp\"\n\nnamespace kv {\nnamespace {\n\n";
  std::vector<std::pair<std::string, std::size_t>> entries;
  std::vector<std::string> hashes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto raw = read_file(files[i]);
    const auto packed = compress(raw);
    // Appended rather than "/" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
    std::string key = "/";
    key += fs::relative(files[i], root).generic_string();
    if (files[i].extension() == ".js") hashes.push_back("'sha256-" + sha256_base64(raw) + "'");
    code << "const std::uint8_t kFile" << i << "[] = {";
    for (std::size_t b = 0; b < packed.size(); ++b) {
      if (b % 24 == 0) code << "\n";
      code << static_cast<unsigned>(packed[b]) << ",";
    }
    code << "\n};\n\n";
    entries.emplace_back(key, packed.size());
  }
  code << "const EmbeddedAsset kFiles[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    code << "    {\"" << entries[i].first << "\", {kFile" << i << ", " << entries[i].second << "}},\n";
  }
  code << "};\n\nconst std::string_view kScriptHashes[] = {\n";
  for (const auto& h : hashes) code << "    \"" << h << "\",\n";
  if (hashes.empty()) code << "    \"\",\n";
  code << "};\n\n}  // namespace\n\n"
       << "EmbeddedAssetTable embedded_asset_table() { return {kFiles, kScriptHashes}; }\n\n}  // namespace kv\n";

  const fs::path out_path = argv[2];
  const std::string text = code.str();
  if (fs::exists(out_path) && read_file(out_path) == std::vector<unsigned char>(text.begin(), text.end())) return 0;
  std::ofstream(out_path, std::ios::binary) << text;
  return 0;
}
