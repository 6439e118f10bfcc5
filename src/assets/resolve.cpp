#include "assets/resolve.h"

#include <stdexcept>

#include "assets/content_type.h"
#include "assets/percent_decode.h"

namespace kestro::assets {

std::string requestKey(std::string_view rawPath) {
  std::string_view path = rawPath.substr(0, rawPath.find_first_of("?#"));
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::string decoded = percentDecodeLossy(path);
  if (decoded.empty()) return "index.html";
  return decoded.substr(1);
}

std::array<std::string, 4> lookupCandidates(const std::string& key) {
  return {"/" + key, "/" + key + ".html", "/" + key + "/index.html", "/index.html"};
}

Response resolve(std::string_view rawPath) {
  for (const std::string& candidate : lookupCandidates(requestKey(rawPath))) {
    if (const StoredAsset* asset = findAsset(candidate)) {
      Response r{candidate, {}, decompress(*asset)};
      // Typed by the file actually sent, so a stand-in root document is always HTML.
      r.contentType = contentTypeFor(r.path, r.body);
      return r;
    }
  }
  throw std::logic_error("the asset table has no root document");
}

std::string_view pageOrigin() { return "kestro://app"; }

}  // namespace kestro::assets
