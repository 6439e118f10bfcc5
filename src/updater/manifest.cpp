/*
 * Turns the release JSON into a `Manifest` and later picks one package out of it. Parsing throws
 * at once on a bad shared field, but a bad platform entry is only stored with its reason, which is
 * thrown if the choice falls on that entry. Parsing fills either the table or the single package,
 * and the choice looks at the table first.
 */
#include "updater/manifest.h"

#include <nlohmann/json.hpp>

#include "updater/error.h"

namespace kestro::updater {
namespace {

using nlohmann::json;

std::string requiredText(const json& object, const char* member, const std::string& where) {
  const auto it = object.find(member);
  if (it == object.end() || !it->is_string())
    throw UpdateError("the release JSON lacks a text `" + std::string(member) + "`" + where);
  return it->get<std::string>();
}

// Missing and null both mean "none"; a value of another type rejects the whole manifest.
std::optional<std::string> optionalText(const json& object, const char* member) {
  const auto it = object.find(member);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw UpdateError("the release JSON's `" + std::string(member) + "` is not a text");
  return it->get<std::string>();
}

PackageRef packageRef(const json& object, const std::string& where) {
  if (!object.is_object()) throw UpdateError("the release JSON's " + where + " is not an object");
  return {requiredText(object, "url", " (" + where + ")"),
          requiredText(object, "signature", " (" + where + ")")};
}

}  // namespace

Manifest parseManifest(std::string_view text) {
  json doc;
  try {
    doc = json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    throw UpdateError(std::string("the release JSON is not valid JSON: ") + e.what());
  }
  if (!doc.is_object()) throw UpdateError("the release JSON is not an object");

  Manifest m;
  // `bare` below is a view into this string, so it must stay unchanged until parsing is done.
  // "v1.4.0" is parsed as "1.4.0", while an error quotes the text with its "v".
  std::string version = requiredText(doc, "version", "");
  // Release tags are often written with a leading "v".
  const std::string_view bare =
      !version.empty() && version[0] == 'v' ? std::string_view(version).substr(1) : std::string_view(version);
  const auto parsed = SemVer::parse(bare);
  if (!parsed)
    throw UpdateError("the release JSON's `version` \"" + version + "\" is not a semantic version");
  m.version = *parsed;
  m.notes = optionalText(doc, "notes");
  m.pubDate = optionalText(doc, "pub_date");

  // Once `platforms` is present, a top-level package is not read, even if the table is empty.
  if (const auto it = doc.find("platforms"); it != doc.end()) {
    if (!it->is_object()) throw UpdateError("the release JSON's `platforms` is not an object");
    m.platforms.emplace();
    for (const auto& [target, value] : it->items()) {
      PlatformEntry entry{target, std::nullopt, {}};
      try {
        entry.package = packageRef(value, "`platforms` entry `" + target + "`");
      } catch (const UpdateError& e) {
        // Keeping the reason lets the loop go on to the other targets.
        entry.problem = e.what();
      }
      m.platforms->push_back(std::move(entry));
    }
  } else {
    m.single = packageRef(doc, "top level");
  }
  return m;
}

PackageRef choosePackage(const Manifest& manifest, const std::vector<std::string>& targets) {
  if (!manifest.platforms) {
    if (manifest.single) return *manifest.single;
    throw UpdateError("the release JSON names no package");
  }
  // The caller's order decides, not the table's: for targets "a", "b" and a table listing b before
  // a, the entry for "a" is returned.
  for (const std::string& target : targets) {
    for (const PlatformEntry& entry : *manifest.platforms) {
      if (entry.target != target) continue;
      // A malformed entry ends the search; later targets are not tried in its place.
      if (!entry.package) throw UpdateError(entry.problem);
      return *entry.package;
    }
  }
  if (targets.size() == 1)
    throw UpdateError("the platform `" + targets.front() +
                      "` was not found in the response `platforms` object");
  std::string names;
  // Targets "x" and "y" are shown as "x/y".
  for (const std::string& target : targets) names += (names.empty() ? "" : "/") + target;
  throw UpdateError("None of the fallback platforms `" + names +
                    "` were found in the response `platforms` object");
}

}  // namespace kestro::updater
