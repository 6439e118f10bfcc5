#pragma once
// How a request on the built-in scheme (or kestro-serve) becomes a file of the asset table.
#include <array>
#include <string>
#include <string_view>

#include "assets/asset_table.h"

namespace kestro::assets {

// Steps 1-4: the lookup key of a raw request path ("/messenger/?v=2" -> "messenger").
std::string requestKey(std::string_view rawPath);

// The four table paths tried in order for a key; the root document comes last.
std::array<std::string, 4> lookupCandidates(const std::string& key);

struct Response {
  std::string path;  // the table path that answered
  std::string contentType;
  std::string body;
};

// Resolves any request to a table file (the root document when nothing else matches).
Response resolve(std::string_view rawPath);

// Value of the Access-Control-Allow-Origin header: the main window's page origin.
std::string_view pageOrigin();

}  // namespace kestro::assets
