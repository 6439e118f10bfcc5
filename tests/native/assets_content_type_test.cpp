#include <gtest/gtest.h>

#include "assets/content_type.h"

namespace kestro::assets {
namespace {

struct TypeCase {
  const char* path;
  const char* body;
  const char* type;
};

TEST(ContentType, SignatureThenExtension) {
  const TypeCase cases[] = {
      // Extension table (bodies with no signature).
      {"/a.css", "body{}", "text/css"},
      {"/a.csv", "a,b", "text/csv"},
      {"/a.html", "plain words", "text/html"},
      {"/a.ico", "x", "image/vnd.microsoft.icon"},
      {"/a.js", "let a", "text/javascript"},
      {"/a.mjs", "export {}", "text/javascript"},
      {"/a.json", "{}", "application/json"},
      {"/a.jsonld", "{}", "application/ld+json"},
      {"/a.mp4", "x", "video/mp4"},
      {"/a.rtf", "x", "application/rtf"},
      {"/a.svg", "<svg/>", "image/svg+xml"},
      {"/a.txt", "x", "text/plain"},
      {"/a.bin", "x", "application/octet-stream"},
      {"/a.webmanifest", "{}", "text/html"},
      {"/noextension", "x", "text/html"},
      // HTML recognised from the bytes, whatever the name.
      {"/sw.js", "<!doctype html><p>", "text/html"},
      {"/sw.js", "\n  <!DOCTYPE html>", "text/html"},
      {"/x.json", "<html lang=en>", "text/html"},
      {"/x.css", "<!-- note -->", "text/html"},
      {"/x.js", "<htmlish", "text/javascript"},  // an opener must end at a space or ">"
      // SVG goes by name, even when the bytes look like HTML.
      {"/x.svg", "<html>", "image/svg+xml"},
      // Other signatures.
      {"/x.bin", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"/x.html", "%PDF-1.7", "application/pdf"},
  };
  for (const TypeCase& c : cases) {
    EXPECT_EQ(contentTypeFor(c.path, c.body), c.type) << c.path << " / " << c.body;
  }
}

}  // namespace
}  // namespace kestro::assets
