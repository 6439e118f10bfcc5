/*
 * Holds the built-in asset table against the files in KESTRO_WWW_DIR, by content and by name. The
 * folder is read while the tests run, so it must still hold the same files the table was made
 * from.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "assets/asset_table.h"

namespace kestro::assets {
namespace {

std::string readSource(const std::string& path) {
  std::ifstream in(std::string(KESTRO_WWW_DIR) + path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(AssetTable, EveryStreamDecompressesToItsSourceFile) {
  ASSERT_GT(kAssetCount, 0u);
  for (std::size_t i = 0; i < kAssetCount; ++i) {
    const StoredAsset& a = kAssetTable[i];
    EXPECT_EQ(decompress(a), readSource(std::string(a.path))) << a.path;
    // Compression can make a tiny file larger, so a little growth is allowed: a 5-byte file must
    // be stored in fewer than 21 bytes.
    EXPECT_LT(a.size, a.rawSize + 16) << a.path;
  }
}

TEST(AssetTable, HoldsEveryBuiltFileAndNothingElse) {
  std::set<std::string> onDisk, inTable;
  for (const auto& e : std::filesystem::recursive_directory_iterator(KESTRO_WWW_DIR)) {
    const std::string rel = std::filesystem::relative(e.path(), KESTRO_WWW_DIR).generic_string();
    // rel[0] is the first character of the whole relative path, so anything under a top-level dot
    // name is skipped, while "a/.x" still counts.
    if (e.is_regular_file() && rel[0] != '.') onDisk.insert("/" + rel);
  }
  for (std::size_t i = 0; i < kAssetCount; ++i) inTable.insert(std::string(kAssetTable[i].path));
  EXPECT_EQ(onDisk, inTable);
  for (const char* required :
       {"/index.html", "/messenger/index.html", "/messenger/shim.js", "/assets/shared.css",
        "/assets/app-mode.css", "/assets/favicon.svg", "/assets/mark.svg"}) {
    EXPECT_TRUE(inTable.count(required)) << required;
  }
}

TEST(AssetTable, IdenticalFilesShareOneStream) {
  const StoredAsset* mark = findAsset("/assets/mark.svg");
  const StoredAsset* favicon = findAsset("/assets/favicon.svg");
  ASSERT_TRUE(mark && favicon);
  // Compares the pointers, not the bytes: equal copies stored twice would fail.
  EXPECT_EQ(mark->data, favicon->data);
}

TEST(AssetTable, CorruptStreamIsAnError) {
  const std::uint8_t junk[] = {0xff, 0x00, 0x12};
  const StoredAsset bad{"/bad", junk, sizeof junk, 10};
  EXPECT_THROW(decompress(bad), std::runtime_error);
}

}  // namespace
}  // namespace kestro::assets
