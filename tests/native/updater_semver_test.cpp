/*
 * Checks how version texts are parsed, ranked and printed, following the Semantic Versioning
 * rules. The ordering tests go through one helper that parses both texts and compares the results,
 * so a parse failure shows up there as well. The rejection and printing tests call the parser
 * directly, which yields an empty optional for text that is not a version.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/semver.h"

namespace kestro::updater {
namespace {

// EXPECT does not stop the test, so the return line must guard the dereference itself; the 0 after
// a failed parse comes with a failure already recorded.
int cmp(const std::string& a, const std::string& b) {
  const auto x = SemVer::parse(a), y = SemVer::parse(b);
  EXPECT_TRUE(x) << a;
  EXPECT_TRUE(y) << b;
  return x && y ? compare(*x, *y) : 0;
}

TEST(UpdaterSemVer, PrecedenceFollowsTheOrderingRules) {
  // Each version ranks strictly below the next.
  const std::vector<std::string> ascending = {
      "0.3.17",      "0.3.18-alpha",  "0.3.18-alpha.1", "0.3.18-alpha.beta",
      "0.3.18-beta", "0.3.18-beta.2", "0.3.18-beta.11", "0.3.18-rc.1",
      "0.3.18",      "0.3.19",        "0.4.0",          "0.10.0",
      "1.0.0",       "2.0.0",         "10.0.0",         "18446744073709551615.0.0"};
  // All 256 ordered pairs are compared, each version with itself included, so swapped arguments
  // must give the opposite sign. The result must be exactly -1, 0 or 1.
  for (size_t i = 0; i < ascending.size(); ++i)
    for (size_t j = 0; j < ascending.size(); ++j) {
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(cmp(ascending[i], ascending[j]), expected) << ascending[i] << " vs " << ascending[j];
    }
}

TEST(UpdaterSemVer, BuildMetadataDoesNotCount) {
  EXPECT_EQ(cmp("0.3.18+build.7", "0.3.18"), 0);
  EXPECT_EQ(cmp("0.3.18-rc.1+x", "0.3.18-rc.1+y"), 0);
  EXPECT_LT(cmp("0.3.18-rc.1+zzz", "0.3.18"), 0);
}

TEST(UpdaterSemVer, PreReleaseIdentifierRules) {
  EXPECT_LT(cmp("1.0.0-2", "1.0.0-10"), 0);        // numeric, by value
  EXPECT_LT(cmp("1.0.0-10", "1.0.0-9a"), 0);       // numeric below alphanumeric
  EXPECT_LT(cmp("1.0.0-Beta", "1.0.0-alpha"), 0);  // ASCII order
  EXPECT_LT(cmp("1.0.0-a-b", "1.0.0-a-c"), 0);
  EXPECT_LT(cmp("1.0.0-rc.1", "1.0.0-rc.1.0"), 0);  // more fields rank higher
}

TEST(UpdaterSemVer, RejectsWhatIsNotAVersion) {
  // The last text is 2^64, one above the largest 64-bit value, and must be refused, not wrapped to
  // 0.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01",
                           "1.2.3-a..b", "1.2.3+", "1.2.3+a..b", "1.2.3-a_b", "v1.2.3", " 1.2.3", "1.2.3 ",
                           "-1.2.3", "1.2.x", "18446744073709551616.0.0"})
    EXPECT_FALSE(SemVer::parse(text)) << '"' << text << '"';
  // Leading zeros are allowed in build metadata ("001") and in identifiers that contain a letter
  // ("0a").
  for (const char* text : {"0.0.0", "1.2.3-0", "1.2.3-0a", "1.2.3-a.0", "1.2.3+001", "1.2.3-x-y.7+b.0-1"})
    EXPECT_TRUE(SemVer::parse(text)) << text;
}

TEST(UpdaterSemVer, PrintsTheCanonicalForm) {
  EXPECT_EQ(SemVer::parse("1.20.3-rc.1+b.5")->toString(), "1.20.3-rc.1+b.5");
  EXPECT_EQ(SemVer::parse("0.4.0")->toString(), "0.4.0");
}

}  // namespace
}  // namespace kestro::updater
