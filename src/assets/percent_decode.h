#pragma once
#include <string>
#include <string_view>

namespace kestro::assets {

// Decodes %XX escapes to bytes, then repairs the result into valid UTF-8: every maximal
// invalid byte sequence becomes U+FFFD. Malformed escapes ("%G1", a lone "%") stay as written.
std::string percentDecodeLossy(std::string_view in);

// Replaces invalid UTF-8 with U+FFFD (one per maximal ill-formed subpart, as Unicode recommends).
std::string toValidUtf8(std::string_view bytes);

}  // namespace kestro::assets
