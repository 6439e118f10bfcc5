#include "platform/notice_text.h"

namespace kestro::platform {

std::string cutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
  if (maxBytes < kEllipsis.size()) return {};
  std::size_t end = maxBytes - kEllipsis.size();
  // Step back over continuation bytes (10xxxxxx) to the start of the sequence that would be split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + std::string(kEllipsis);
}

std::string markupEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string noticeBody(std::string_view text, bool serviceReadsMarkup) {
  std::string body = cutUtf8(text, kNoticeBodyMax);
  return serviceReadsMarkup ? markupEscaped(body) : body;
}

}  // namespace kestro::platform
