#pragma once
// Text rules for what a notification shows, the same for every desktop backend.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestro::platform {

// Longest title and body a notification carries, in bytes of UTF-8; a message's first line is
// plenty for a glance, and a peer's text must not fill the screen.
inline constexpr std::size_t kNoticeTitleMax = 256;
inline constexpr std::size_t kNoticeBodyMax = 1024;

// `text` cut to at most `maxBytes` bytes without splitting a UTF-8 sequence; a cut text ends in
// "…" (counted in the limit).
std::string cutUtf8(std::string_view text, std::size_t maxBytes);

// Notification services may read the body as a small markup language (freedesktop "body-markup"):
// '&', '<' and '>' become entities so that a peer's text always shows as the text it is.
std::string markupEscaped(std::string_view text);

// The body a notification carries: cut to kNoticeBodyMax, and escaped only for a service that reads
// markup (one that does not shows the entities as they are written).
std::string noticeBody(std::string_view text, bool serviceReadsMarkup);

}  // namespace kestro::platform
