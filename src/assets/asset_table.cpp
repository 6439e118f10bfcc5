#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <stdexcept>

namespace kestro::assets {

const StoredAsset* findAsset(std::string_view path) {
  // A handful of entries: a linear scan is as fast as any map here.
  for (std::size_t i = 0; i < kAssetCount; ++i) {
    if (kAssetTable[i].path == path) return &kAssetTable[i];
  }
  return nullptr;
}

std::string decompress(const StoredAsset& asset) {
  std::string out(asset.rawSize, '\0');
  std::size_t outSize = out.size();
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
  const BrotliDecoderResult rc = BrotliDecoderDecompress(asset.size, asset.data, &outSize, dst);
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || outSize != asset.rawSize) {
    throw std::runtime_error("corrupt built-in file: " + std::string(asset.path));
  }
  return out;
}

}  // namespace kestro::assets
