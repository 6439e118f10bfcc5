#pragma once
// The interface files stored Brotli-compressed inside the executable.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::assets {

struct StoredAsset {
  std::string_view path;     // request path, e.g. "/messenger/index.html"
  const std::uint8_t* data;  // Brotli stream; identical files share one stream
  std::size_t size;
  std::size_t rawSize;
};

// The generated table (asset_data.cpp).
extern const StoredAsset kAssetTable[];
extern const std::size_t kAssetCount;

// Exact-path lookup; nullptr when the path is not in the table.
const StoredAsset* findAsset(std::string_view path);

// Decompresses a stored stream into a fresh buffer. Throws std::runtime_error on a corrupt stream.
std::string decompress(const StoredAsset& asset);

}  // namespace kestro::assets
