/*
 * Builds the JSON text for each updater state. Every builder starts from an object that already
 * holds `state`, adds its own members in the order they are to appear, and turns the result into
 * text through one shared step. Nothing is kept between calls, and the text is returned to the
 * caller, not sent.
 */
#include "updater/events.h"

#include <nlohmann/json.hpp>

namespace kestro::updater::events {
namespace {

using Payload = nlohmann::ordered_json;

// The ordered JSON type keeps insertion order, so setting `state` here puts it first in every
// payload.
Payload withState(const char* state) {
  Payload p;
  p["state"] = state;
  return p;
}

// Texts from the manifest or the system may hold invalid UTF-8; such bytes become U+FFFD.
std::string compact(const Payload& p) {
  // The library's default handler would throw on such bytes instead.
  return p.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string idle() { return compact(withState("idle")); }

std::string upToDate(const std::string& current) {
  Payload p = withState("uptodate");
  p["current"] = current;
  return compact(p);
}

std::string available(const std::string& version, const std::string& current,
                      const std::optional<std::string>& notes) {
  Payload p = withState("available");
  p["version"] = version;
  p["current"] = current;
  // Absent notes are written as null, so the member is always present.
  p["notes"] = notes ? Payload(*notes) : Payload(nullptr);
  return compact(p);
}

std::string downloading(const std::string& version, std::uint64_t done, std::uint64_t total) {
  Payload p = withState("downloading");
  p["version"] = version;
  p["done"] = done;
  p["total"] = total;
  return compact(p);
}

std::string ready(const std::string& version) {
  Payload p = withState("ready");
  p["version"] = version;
  return compact(p);
}

std::string failed(const std::string& message) {
  Payload p = withState("failed");
  p["message"] = message;
  return compact(p);
}

}  // namespace kestro::updater::events
