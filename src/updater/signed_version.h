#pragma once
// The release version a package's signature vouches for. The manifest that offers a package is
// not signed, so whoever can change it could label an older signed release as newer; the version
// in the signature's trusted comment cannot be changed without the updater key.
#include <optional>
#include <string_view>

#include "updater/semver.h"

namespace kestro::updater {

// The version named by a trusted comment: its "version:X.Y.Z" field, fields being separated by
// tabs or spaces (minisign's own comment has "timestamp:…" and "file:…" fields, so a release is
// signed with, for example, -t "timestamp:1767225600	file:kestro.run	version:0.4.0").
// nullopt when no field, more than one, or an invalid version is given.
std::optional<SemVer> signedVersion(std::string_view trustedComment);

// Throws UpdateError unless the trusted comment names exactly `offered` and it is newer than
// `running`.
void checkSignedVersion(std::string_view trustedComment, const SemVer& offered, const SemVer& running);

}  // namespace kestro::updater
