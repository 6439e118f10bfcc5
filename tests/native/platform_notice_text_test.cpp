// What a notification may carry: cut without splitting a character, and a peer's text never read
// as markup by the notification service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/notice_text.h"

namespace kestro::platform {
namespace {

TEST(NoticeText, CutKeepsWholeCharacters) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  const std::string e = "\xC3\xA9";             // é, 2 bytes
  const std::string ell = "\xE2\x80\xA6";       // …, 3 bytes
  const std::string face = "\xF0\x9F\x98\x80";  // 😀, 4 bytes
  const std::vector<Case> cases = {
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"eleven char", 10, "eleven " + ell},
      {"ab" + e + e + e, 7, "ab" + e + ell},     // the second é would need bytes 5-6: cut before it
      {"a" + face + face, 7, "a" + ell},         // no room for the first face and the ellipsis
      {"a" + face + face, 8, "a" + face + ell},  // the second face does not fit whole
      {"a" + face + face, 9, "a" + face + face},
      {"abcdef", 2, ""},
  };
  for (const auto& c : cases) {
    const std::string cut = cutUtf8(c.text, c.max);
    EXPECT_EQ(cut, c.expected) << c.text << " / " << c.max;
    EXPECT_LE(cut.size(), c.max);
  }
}

TEST(NoticeText, MarkupCharactersBecomeEntities) {
  EXPECT_EQ(markupEscaped("<b>hi</b> & <a href=\"x\">"), "&lt;b&gt;hi&lt;/b&gt; &amp; &lt;a href=\"x\"&gt;");
  EXPECT_EQ(markupEscaped("&amp;"), "&amp;amp;");
  EXPECT_EQ(markupEscaped("plain \xC3\xA9"), "plain \xC3\xA9");
}

TEST(NoticeText, BodyEscapedOnlyForAServiceThatReadsMarkup) {
  struct Case {
    std::string text;
    bool markup;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"<b>bold</b> & more", true, "&lt;b&gt;bold&lt;/b&gt; &amp; more"},
      {"<b>bold</b> & more", false, "<b>bold</b> & more"},
      {"&amp;", false, "&amp;"},
      {std::string(kNoticeBodyMax + 10, '<'), false, std::string(kNoticeBodyMax - 3, '<') + "\xE2\x80\xA6"},
      {std::string(kNoticeBodyMax + 10, '<'), true,
       [] {
         std::string lt;
         for (std::size_t i = 0; i < kNoticeBodyMax - 3; ++i) lt += "&lt;";
         return lt + "\xE2\x80\xA6";
       }()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(noticeBody(c.text, c.markup), c.expected) << c.text.substr(0, 40) << " / " << c.markup;
}

}  // namespace
}  // namespace kestro::platform
