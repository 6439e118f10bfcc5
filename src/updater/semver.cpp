/*
 * Parses semantic versions strictly and orders them by precedence. Parsing cuts the text from the
 * back, first the build part, then the pre-release, and what remains must be three numbers.
 * Comparison relies on the checks made while parsing, above all that numeric pre-release
 * identifiers have no leading zeros.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

namespace kestro::updater {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isIdentifierChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for an empty text as well, so callers that must refuse one test for it themselves.
bool allDigits(std::string_view s) {
  for (char c : s)
    if (!isDigit(c)) return false;
  return true;
}

// A numeric field: digits only, no leading zero, fits 64 bits.
std::optional<unsigned long long> parseNumber(std::string_view s) {
  // "0" passes, while "01" and an empty field do not.
  if (s.empty() || !allDigits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;  // too large for 64 bits
  return value;
}

// Splits on '.', keeping empty parts so that "1..2" is seen as invalid.
std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = s.find('.', start);
    // An empty text gives one empty part, which makes "1.0.0-" and "1.0.0+" invalid.
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// The flag is set for pre-release identifiers, where "01" is refused, and clear for build
// identifiers, where "001" is allowed.
bool validIdentifiers(const std::vector<std::string_view>& ids, bool numericMustBeCanonical) {
  for (std::string_view id : ids) {
    if (id.empty()) return false;
    for (char c : id)
      if (!isIdentifierChar(c)) return false;
    if (numericMustBeCanonical && allDigits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

// Numbers are compared as text, so they may exceed 64 bits: "9" ranks below "10" because it is
// shorter.
int compareIdentifier(const std::string& a, const std::string& b) {
  const bool aNum = allDigits(a), bNum = allDigits(b);
  if (aNum && bNum) {
    // Canonical numbers (no leading zeros): longer means larger, then digit order.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (aNum != bNum) return aNum ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
  // Plain byte order, so upper-case letters rank below lower-case ones.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  // The build part must go first because it may contain a dash: in "1.0.0+a-b" a search for the
  // dash would otherwise find a false pre-release.
  const size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    if (!validIdentifiers(splitDots(build), false)) return std::nullopt;
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first dash separates; later ones belong to identifiers, so "1.0.0-rc-1.2" has the
  // identifiers "rc-1" and "2".
  const size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    const std::vector<std::string_view> ids = splitDots(text.substr(dash + 1));
    if (!validIdentifiers(ids, true)) return std::nullopt;
    for (std::string_view id : ids) v.preRelease.emplace_back(id);
    text = text.substr(0, dash);
  }
  const std::vector<std::string_view> core = splitDots(text);
  if (core.size() != 3) return std::nullopt;
  const auto major = parseNumber(core[0]), minor = parseNumber(core[1]), patch = parseNumber(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::toString() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // Identifiers "rc" and "1" after 1.2.0 give "1.2.0-rc.1".
  for (size_t i = 0; i < preRelease.size(); ++i) out += (i == 0 ? "-" : ".") + preRelease[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

// The build part is not compared, so versions that differ only there give 0.
int compare(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release ranks below the release itself.
  if (a.preRelease.empty() || b.preRelease.empty()) {
    // Equal here means both are empty: two plain releases with the same numbers.
    if (a.preRelease.empty() == b.preRelease.empty()) return 0;
    return a.preRelease.empty() ? 1 : -1;
  }
  const size_t n = std::min(a.preRelease.size(), b.preRelease.size());
  for (size_t i = 0; i < n; ++i)
    if (const int c = compareIdentifier(a.preRelease[i], b.preRelease[i]); c != 0) return c;
  // When all shared identifiers match, the longer list ranks higher: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  if (a.preRelease.size() == b.preRelease.size()) return 0;
  return a.preRelease.size() < b.preRelease.size() ? -1 : 1;
}

}  // namespace kestro::updater
