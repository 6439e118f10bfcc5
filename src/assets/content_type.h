#pragma once
#include <string>
#include <string_view>

namespace kestro::assets {

// Type of a file by its leading bytes, or empty when no known signature matches.
std::string sniffContentType(std::string_view body);

// Type by the text after the last "." of the path ("text/html" when unknown).
std::string contentTypeByExtension(std::string_view path);

// SVG by name; otherwise a recognised signature (other than plain text); otherwise the extension.
std::string contentTypeFor(std::string_view path, std::string_view body);

}  // namespace kestro::assets
