// The release version a signature's trusted comment vouches for, and the rule the updater applies.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "updater/error.h"
#include "updater/signed_version.h"

namespace kestro::updater {
namespace {

// Each row pairs a trusted comment with the version expected from it, where nullopt means that no
// version may be reported. The rows show that a field can follow a tab or a space, that the name
// must match from the start of the field ("myversion:9.9.9" gives nothing), and that a repeated
// field is refused even when both values agree.
TEST(UpdaterSignedVersion, ReadsTheVersionFieldOnly) {
  struct Case {
    const char* comment;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"version:0.4.0", "0.4.0"},
      {"timestamp:1767225600\tfile:kestro.run\tversion:1.2.3-rc.1", "1.2.3-rc.1"},
      {"file:kestro.run version:0.4.0+build.7", "0.4.0+build.7"},
      {"kestro test package", std::nullopt},
      {"", std::nullopt},
      {"version:", std::nullopt},
      {"version:0.4", std::nullopt},
      {"version:v0.4.0", std::nullopt},
      {"myversion:9.9.9", std::nullopt},
      {"version:0.4.0 version:0.4.0", std::nullopt},
      {"version:0.4.0\tversion:0.3.0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    const std::optional<SemVer> got = signedVersion(c.comment);
    // ASSERT rather than EXPECT, because the next line dereferences c.version whenever got holds a
    // value.
    ASSERT_EQ(got.has_value(), c.version.has_value());
    if (got) EXPECT_EQ(got->toString(), *c.version);
  }
}

TEST(UpdaterSignedVersion, InstallsOnlyTheOfferedVersionWhenNewer) {
  const SemVer running = *SemVer::parse("0.3.18");
  struct Case {
    const char* comment;
    const char* offered;
    std::string error;  // empty: accepted
  };
  // The third row fixes the order of the checks: 0.3.0 is also older than the running 0.3.18, yet
  // the mismatch with the offer is what gets reported. Build metadata counts in that match, so +a
  // does not satisfy an offer of +b.
  const Case cases[] = {
      {"version:0.4.0", "0.4.0", ""},
      {"version:0.4.0", "0.5.0", "the package is signed as version 0.4.0, not as the offered 0.5.0"},
      {"version:0.3.0", "0.4.0", "the package is signed as version 0.3.0, not as the offered 0.4.0"},
      {"version:0.4.0+a", "0.4.0+b", "the package is signed as version 0.4.0+a, not as the offered 0.4.0+b"},
      {"version:0.3.18", "0.3.18",
       "the package is signed as version 0.3.18, which is not newer than the running 0.3.18"},
      {"version:0.3.17", "0.3.17",
       "the package is signed as version 0.3.17, which is not newer than the running 0.3.18"},
      {"file:kestro.run", "0.4.0", "the package signature names no release version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    // Fresh for each row, so it stays empty unless this call throws.
    std::string error;
    try {
      checkSignedVersion(c.comment, *SemVer::parse(c.offered), running);
    } catch (const UpdateError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace kestro::updater
