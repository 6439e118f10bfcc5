/*
 * Follows a request from its raw path to the bytes served. requestKey cuts and decodes the path,
 * lookupCandidates lists the names to try, and resolve returns the file found with its type. The
 * resolve cases run against the built-in assets, so adding, moving or removing such a file can
 * change which path is expected here.
 */
#include <gtest/gtest.h>

#include <string>

#include "assets/percent_decode.h"
#include "assets/resolve.h"

namespace kestro::assets {
namespace {

struct KeyCase {
  const char* raw;
  const char* key;
};

// Order matters in these cases. "/messenger/#/chat?x=1" loses everything from "#" on, leaving
// "/messenger/", and then one slash at each end, giving "messenger". Decoding comes last, so "%3F"
// yields a literal "?" that no longer starts a query.
TEST(RequestKey, DropsQueryFragmentOneSlashAndDecodes) {
  const KeyCase cases[] = {
      {"", "index.html"},
      {"/", "index.html"},
      {"/messenger/", "messenger"},
      {"/messenger", "messenger"},
      {"/messenger//", "messenger/"},  // only one trailing slash goes
      {"/assets/shared.css?v=24", "assets/shared.css"},
      {"/assets/app-mode.css?v=2#top", "assets/app-mode.css"},
      {"/messenger/#/chat?x=1", "messenger"},
      {"/messenger/index%2Ehtml", "messenger/index.html"},
      {"/a%20b", "a b"},
      {"/%E2%9C%93", "\xE2\x9C\x93"},
      {"/%FF", "\xEF\xBF\xBD"},                 // invalid UTF-8 becomes U+FFFD
      {"/%E2%9C", "\xEF\xBF\xBD"},              // truncated sequence: one replacement
      {"/%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form: each byte replaced
      {"/%zz", "%zz"},                          // malformed escapes stay as written
      {"/100%", "100%"},
      {"/%3F", "?"},  // an escaped "?" is decoded after the query is cut
  };
  for (const KeyCase& c : cases) EXPECT_EQ(requestKey(c.raw), c.key) << "raw path: " << c.raw;
}

// The exact name comes first, so an existing file wins over a page of the same name. The root
// document comes last as the fallback for unknown paths.
TEST(LookupCandidates, FourInOrderEndingWithRoot) {
  const auto c = lookupCandidates("messenger");
  EXPECT_EQ(c[0], "/messenger");
  EXPECT_EQ(c[1], "/messenger.html");
  EXPECT_EQ(c[2], "/messenger/index.html");
  EXPECT_EQ(c[3], "/index.html");
}

struct ResolveCase {
  const char* raw;
  const char* path;
  const char* type;
};

// "/index" is found through the ".html" candidate and "/messenger" through
// "/messenger/index.html". A request that falls back takes its type from the file served, not the
// name asked for: "/assets/missing.svg" is answered as text/html.
TEST(Resolve, EveryRequestFindsAFile) {
  const ResolveCase cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/messenger/", "/messenger/index.html", "text/html"},
      {"/messenger", "/messenger/index.html", "text/html"},
      {"/messenger/index%2Ehtml", "/messenger/index.html", "text/html"},
      {"/messenger/shim.js", "/messenger/shim.js", "text/javascript"},
      {"/assets/shared.css?v=24", "/assets/shared.css", "text/css"},
      {"/assets/app-mode.css?v=2", "/assets/app-mode.css", "text/css"},
      {"/assets/favicon.svg", "/assets/favicon.svg", "image/svg+xml"},
      {"/assets/mark.svg", "/assets/mark.svg", "image/svg+xml"},
      // Not in the table: the root document, as HTML whatever the name.
      {"/messenger/sw.js", "/index.html", "text/html"},
      {"/messenger/manifest.webmanifest", "/index.html", "text/html"},
      {"/js/nav.js", "/index.html", "text/html"},
      {"/assets/avatar-dark.png", "/index.html", "text/html"},
      {"/api/turn", "/index.html", "text/html"},
      {"/api/name/alice.x", "/index.html", "text/html"},
      {"/assets/missing.svg", "/index.html", "text/html"},
      {"/%FF", "/index.html", "text/html"},
  };
  for (const ResolveCase& c : cases) {
    const Response r = resolve(c.raw);
    EXPECT_EQ(r.path, c.path) << "raw path: " << c.raw;
    EXPECT_EQ(r.contentType, c.type) << "raw path: " << c.raw;
    EXPECT_FALSE(r.body.empty()) << "raw path: " << c.raw;
  }
}

// Compares bodies, not only paths, so an escaped address and a folder address must both deliver
// the page itself.
TEST(Resolve, EscapedPathAnswersTheSameBytes) {
  EXPECT_EQ(resolve("/messenger/index%2Ehtml").body, resolve("/messenger/index.html").body);
  EXPECT_EQ(resolve("/messenger/").body, resolve("/messenger/index.html").body);
}

TEST(Resolve, MarkAndFaviconAreIdentical) {
  EXPECT_EQ(resolve("/assets/mark.svg").body, resolve("/assets/favicon.svg").body);
}

TEST(Resolve, PageOriginIsTheBuiltInOrigin) { EXPECT_EQ(pageOrigin(), "kestro://app"); }

// One U+FFFD stands for the longest run that could still begin a valid sequence. F0 9F 98 is such
// a run, so it gives one. In ED A0 80 the A0 may not follow ED, so each of the three bytes is
// replaced by itself. F5 can never start a character.
TEST(Utf8Repair, KeepsValidTextAndReplacesEachBadRun) {
  EXPECT_EQ(toValidUtf8("plain"), "plain");
  EXPECT_EQ(toValidUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");  // 4-byte emoji kept
  EXPECT_EQ(toValidUtf8("a\xF0\x9F\x98z"), "a\xEF\xBF\xBDz");      // truncated 4-byte: one U+FFFD
  EXPECT_EQ(toValidUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(toValidUtf8("\xF5"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kestro::assets
