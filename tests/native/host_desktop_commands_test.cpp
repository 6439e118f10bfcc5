// notify, notify_withdraw and unread_count: what reaches the notifier and the window for each
// payload, answers that wait for the notification service, and a click coming back as an event.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/commands.h"
#include "recording_shell.h"

namespace kestro::host {
namespace {

// Only the identity and the window title are filled in. The title is the text the unread_count
// test expects to see in front of the number.
app::AppContext desktopContext() {
  app::AppContext c;
  c.identity = {"Kestro", "0.3.18", "Ostravelle", "", "com.ostravelle.kestro"};
  c.window.title = "Kestro";
  return c;
}

// Each case checks when the answer comes as well as what it says. A well-formed payload stays
// unanswered until notices.answer() plays the notification service's reply, whereas a malformed
// one is rejected at once with the same refusal text, whatever part of it was wrong.
TEST(DesktopCommands, NotifyTakesTagTitleAndBodyTexts) {
  RecordingShell shell;
  registerDesktopCommands(shell, desktopContext());
  EXPECT_EQ(shell.commands.at("notify").first, platform::CommandThread::Main);
  const std::string refusal = R"(notify takes {"tag", "title", "body"} texts)";
  // Built at run time because the case is about length alone: 129 characters are too many for a
  // tag.
  const std::string longTag(129, 't');
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"tag":"chat:ab","title":"Alice","body":"hi"})", true},
      {R"({"tag":"call","title":"Bob","body":"Incoming call","call":true})", true},
      {R"({"tag":"chat:ab","title":"Alice","body":""})", true},
      {R"({"tag":"","title":"Alice","body":"hi"})", false},
      {R"({"tag":")" + longTag + R"(","title":"A","body":"b"})", false},
      {R"({"tag":"chat:ab","title":"Alice"})", false},
      {R"({"tag":"chat:ab","title":7,"body":"hi"})", false},
      {R"({"tag":"chat:ab","title":"A","body":"hi","call":"yes"})", false},
      {"null", false},
      {"not json", false},
  };
  size_t accepted = 0;
  for (const auto& [args, ok] : cases) {
    const auto answer = shell.callLater("notify", args);
    if (ok) {
      ++accepted;
      EXPECT_FALSE(answer->resolved || answer->rejected) << "answered before the service did: " << args;
      shell.notices.answer();
      EXPECT_TRUE(answer->resolved) << args;
      EXPECT_EQ(answer->text, "null");
    } else {
      EXPECT_TRUE(answer->rejected) << args;
      EXPECT_EQ(answer->text, refusal) << args;
    }
  }
  // Refused payloads must never reach the notifier, so only the three accepted ones are recorded.
  // Indexes 0 and 1 below are the first two cases of the table; reordering the table means
  // changing them too.
  ASSERT_EQ(shell.notices.shown.size(), accepted);
  EXPECT_EQ(shell.notices.shown[0].tag, "chat:ab");
  EXPECT_EQ(shell.notices.shown[0].title, "Alice");
  EXPECT_EQ(shell.notices.shown[0].body, "hi");
  EXPECT_EQ(shell.notices.shown[0].kind, platform::NoticeKind::Message);
  EXPECT_EQ(shell.notices.shown[1].kind, platform::NoticeKind::Call);
}

// A non-empty answer stands for the service's error. The page gets that text unchanged behind
// "notifications unavailable: ", so the cause is not lost.
TEST(DesktopCommands, AServiceThatRefusesRejectsTheCall) {
  RecordingShell shell;
  registerDesktopCommands(shell, desktopContext());
  const auto answer = shell.callLater("notify", R"({"tag":"chat:ab","title":"Alice","body":"hi"})");
  shell.notices.answer("The name org.freedesktop.Notifications was not provided by any .service files");
  EXPECT_TRUE(answer->rejected);
  EXPECT_EQ(answer->text,
            "notifications unavailable: The name org.freedesktop.Notifications was not provided by any "
            ".service files");
}

TEST(DesktopCommands, WithdrawTakesATag) {
  RecordingShell shell;
  registerDesktopCommands(shell, desktopContext());
  EXPECT_EQ(shell.call("notify_withdraw", R"({"tag":"call"})").text, "null");
  for (const char* bad : {R"({"tag":""})", R"({"tag":3})", "{}", "null"})
    EXPECT_EQ(shell.call("notify_withdraw", bad).text, R"(notify_withdraw takes {"tag": text})") << bad;
  // Four bad payloads came after the good one, so a single entry shows that none of them was
  // passed on.
  EXPECT_EQ(shell.notices.withdrawn, std::vector<std::string>{"call"});
}

// The refused counts cover a negative, a fraction, a text and a missing field.
// 18446744073709551615 is the largest unsigned 64-bit value; it does not fit a signed long and
// could turn into -1 if converted unchecked.
TEST(DesktopCommands, UnreadCountSetsTitleAndBadge) {
  RecordingShell shell;
  registerDesktopCommands(shell, desktopContext());
  const std::string refusal = R"(unread_count takes {"count": a whole number >= 0})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"count":3})", "null"},
      {R"({"count":0})", "null"},
      {R"({"count":120})", "null"},
      {R"({"count":-1})", refusal},
      {R"({"count":1.5})", refusal},
      {R"({"count":"3"})", refusal},
      {R"({"count":18446744073709551615})", refusal},
      {"{}", refusal},
      {"7", refusal},
  };
  for (const auto& [args, expected] : cases)
    EXPECT_EQ(shell.call("unread_count", args).text, expected) << args;
  // Three entries for nine calls: a refused count leaves both title and badge alone. Zero restores
  // the plain title but is still sent as a badge value, which clears the earlier 3.
  EXPECT_EQ(shell.titles, (std::vector<std::string>{"Kestro (3)", "Kestro", "Kestro (120)"}));
  EXPECT_EQ(shell.notices.badges, (std::vector<long>{3, 0, 120}));
}

TEST(DesktopCommands, AClickBringsTheWindowForwardAndTellsThePage) {
  RecordingShell shell;
  registerDesktopCommands(shell, desktopContext());
  // Registering the commands must also set the click handler; the assertion ends the test here if
  // it did not, as the next line calls it.
  ASSERT_TRUE(shell.notices.click);
  // The tag contains a quotation mark, chat:ab"c, which has to be escaped in the event's JSON.
  // Pasting the tag in unescaped would end the string early and leave the page with a payload it
  // cannot parse.
  shell.notices.click("chat:ab\"c");
  EXPECT_EQ(shell.broughtForward, 1);
  EXPECT_EQ(shell.events, std::vector<std::string>{R"(kestro-notification {"tag":"chat:ab\"c"})"});
}

// Zero drops the brackets altogether, and a large count is written out in full, neither capped nor
// grouped: 3000 gives "(3000)".
TEST(DesktopCommands, UnreadTitle) {
  EXPECT_EQ(unreadTitle("Kestro", 0), "Kestro");
  EXPECT_EQ(unreadTitle("Kestro", 1), "Kestro (1)");
  EXPECT_EQ(unreadTitle("Kestro", 3000), "Kestro (3000)");
}

}  // namespace
}  // namespace kestro::host
