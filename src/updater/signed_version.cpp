/*
 * Pulls the release version out of a signature's trusted comment and holds it against the offered
 * and the running version. checkSignedVersion relies on signedVersion, so a missing, repeated or
 * invalid field ends in the same UpdateError.
 */
#include "updater/signed_version.h"

#include <string>

#include "updater/error.h"

namespace kestro::updater {

namespace {
constexpr std::string_view kField = "version:";
constexpr std::string_view kSeparators = " \t";
}  // namespace

std::optional<SemVer> signedVersion(std::string_view trustedComment) {
  std::optional<SemVer> found;
  std::size_t at = 0;
  while (at < trustedComment.size()) {
    const std::size_t start = trustedComment.find_first_not_of(kSeparators, at);
    if (start == std::string_view::npos) break;
    std::size_t end = trustedComment.find_first_of(kSeparators, start);
    if (end == std::string_view::npos) end = trustedComment.size();
    const std::string_view field = trustedComment.substr(start, end - start);
    // substr clamps to the field's length, so a short field simply fails to match. The prefix must
    // open the field: "xversion:1.0.0" is passed over.
    if (field.substr(0, kField.size()) == kField) {
      const std::optional<SemVer> version = SemVer::parse(field.substr(kField.size()));
      // Two version fields are as good as none: which one was meant cannot be told.
      if (!version || found) return std::nullopt;
      found = version;
    }
    at = end;
  }
  return found;
}

void checkSignedVersion(std::string_view trustedComment, const SemVer& offered, const SemVer& running) {
  const std::optional<SemVer> version = signedVersion(trustedComment);
  if (!version) throw UpdateError("the package signature names no release version");
  // compare ignores build metadata, hence the second test: signed 1.2.0+a against offered 1.2.0+b
  // compares as 0 but is still refused.
  if (compare(*version, offered) != 0 || version->build != offered.build)
    throw UpdateError("the package is signed as version " + version->toString() + ", not as the offered " +
                      offered.toString());
  if (compare(*version, running) <= 0)
    throw UpdateError("the package is signed as version " + version->toString() +
                      ", which is not newer than the running " + running.toString());
}

}  // namespace kestro::updater
