#pragma once
// Semantic versions (SemVer 2.0.0): parsing and precedence.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::updater {

struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers; empty for a release
  std::string build;                    // build metadata; never affects precedence

  // Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; nullopt when the text is not a valid version.
  static std::optional<SemVer> parse(std::string_view text);
  std::string toString() const;
};

// Precedence: negative when a < b, zero when equal (build metadata ignored), positive when a > b.
int compare(const SemVer& a, const SemVer& b);

}  // namespace kestro::updater
