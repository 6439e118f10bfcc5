#include "assets/content_type.h"

#include <algorithm>
#include <array>
#include <utility>

#include "util/text.h"

namespace kestro::assets {
namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && util::equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// Opening tags that mark an HTML document; each must be followed by a space or ">".
constexpr std::array<std::string_view, 17> kHtmlOpeners = {
    "<!doctype html", "<html",  "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table", "<a",
    "<style",         "<title", "<b",    "<body",   "<br",     "<p",  "<!--"};

bool looksLikeHtml(std::string_view body) {
  std::size_t i = 0;
  while (i < body.size() &&
         (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r' || body[i] == '\f')) {
    ++i;
  }
  const std::string_view rest = body.substr(i);
  for (std::string_view opener : kHtmlOpeners) {
    if (!startsWithNoCase(rest, opener)) continue;
    if (opener == "<!--") return true;
    if (rest.size() > opener.size()) {
      const char next = rest[opener.size()];
      if (next == ' ' || next == '>') return true;
    }
  }
  return false;
}

struct Signature {
  std::string_view magic;
  std::size_t offset;
  std::string_view type;
};

constexpr std::array<Signature, 10> kSignatures = {{
    {"\x89PNG\r\n\x1a\n", 0, "image/png"},
    {"\xFF\xD8\xFF", 0, "image/jpeg"},
    {"GIF87a", 0, "image/gif"},
    {"GIF89a", 0, "image/gif"},
    {"WEBP", 8, "image/webp"},
    {"%PDF-", 0, "application/pdf"},
    {std::string_view("\0asm", 4), 0, "application/wasm"},
    {"wOFF", 0, "font/woff"},
    {"wOF2", 0, "font/woff2"},
    {"PK\x03\x04", 0, "application/zip"},
}};

}  // namespace

std::string sniffContentType(std::string_view body) {
  for (const Signature& sig : kSignatures) {
    if (body.size() >= sig.offset + sig.magic.size() &&
        body.substr(sig.offset, sig.magic.size()) == sig.magic) {
      return std::string(sig.type);
    }
  }
  if (looksLikeHtml(body)) return "text/html";
  return {};
}

std::string contentTypeByExtension(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"css", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"bin", "application/octet-stream"},
  };
  const std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = path.substr(dot + 1);
    const auto* it =
        std::find_if(std::begin(kTypes), std::end(kTypes), [&](const auto& t) { return t.first == ext; });
    if (it != std::end(kTypes)) return std::string(it->second);
  }
  return "text/html";
}

std::string contentTypeFor(std::string_view path, std::string_view body) {
  if (!util::endsWith(path, ".svg")) {
    std::string sniffed = sniffContentType(body);
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  return contentTypeByExtension(path);
}

}  // namespace kestro::assets
