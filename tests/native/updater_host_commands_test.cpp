// The host commands' wiring to the update flow, through a recording platform shell.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/commands.h"
#include "recording_shell.h"
#include "updater_test_support.h"

namespace kestro::host {
namespace {

using namespace std::chrono_literals;

// Points the updater at the local test server. The key may be empty where no update is checked, as
// in the media access test.
app::AppContext context(const test::HttpsServer& server, const std::string& publicKey) {
  app::AppContext c;
  c.identity = {"Kestro", "0.3.18", "Ostravelle", "", "com.ostravelle.kestro"};
  c.updater = {server.url("/kestro-desktop/latest.json"), publicKey, test::testCerts().caFile};
  return c;
}

// Just the version varies. The package address is a placeholder on loopback port 1, since no test
// here gets as far as downloading it.
std::string manifest(const std::string& version) {
  return R"({"version":")" + version +
         R"(","platforms":{"linux-x86_64":{"url":"https://127.0.0.1:1/p.run","signature":"c2ln"}}})";
}

TEST(UpdaterHostCommands, CommandsAnswerAndReportOnTheUpdaterChannel) {
  test::HttpsServer server;
  test::MinisignKeys keys;
  // The route reads this by reference for each request, so assigning a new manifest later changes
  // what the next check finds. Change it between calls, not while a check runs.
  std::string body = manifest("0.3.18");
  server.route("/kestro-desktop/latest.json", [&body](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/json");
  });
  RecordingShell shell;
  const app::AppContext ctx = context(server, keys.publicKeyBase64());
  registerCommands(shell, ctx);

  // RecordingShell runs each handler on the calling thread, so the thread a command asked for has
  // to be checked here separately.
  EXPECT_EQ(shell.commands.at("app_info").first, platform::CommandThread::Main);
  EXPECT_EQ(shell.commands.at("restart_now").first, platform::CommandThread::Main);
  EXPECT_EQ(shell.commands.at("check_for_update_now").first, platform::CommandThread::Async);
  EXPECT_EQ(shell.commands.at("install_update").first, platform::CommandThread::Async);

  const Answer info = shell.call("app_info");
  EXPECT_TRUE(info.resolved);
  EXPECT_EQ(info.text, R"({"version":"0.3.18","name":"Kestro"})");

  // The reply says just that the check is done; its outcome travels as an event on the updater
  // channel.
  const Answer check = shell.call("check_for_update_now");
  EXPECT_TRUE(check.resolved);
  EXPECT_EQ(check.text, "null");
  ASSERT_EQ(shell.events,
            std::vector<std::string>{R"(kestro-updater {"state":"uptodate","current":"0.3.18"})"});

  // The last check found the running version, so there is nothing to install. The command is
  // rejected and sends no event, which is why the count stays at one.
  const Answer install = shell.call("install_update");
  EXPECT_TRUE(install.rejected);
  EXPECT_EQ(install.text, "no update available");
  EXPECT_EQ(shell.events.size(), 1u);

  // From 0.3.18 to 0.4.0 is an update. The manifest has no notes, so the event carries null for
  // them.
  body = manifest("0.4.0");
  shell.call("check_for_update_now");
  EXPECT_EQ(shell.events.back(),
            R"(kestro-updater {"state":"available","version":"0.4.0","current":"0.3.18","notes":null})");

  shell.call("restart_now");
  EXPECT_EQ(shell.restarts, 1);
  EXPECT_TRUE(shell.installers.empty());
}

TEST(HostCommands, MediaAccessTakesOnlyAnAllowFlag) {
  test::HttpsServer server;
  RecordingShell shell;
  registerCommands(shell, context(server, ""));
  EXPECT_EQ(shell.commands.at("media_access").first, platform::CommandThread::Main);
  const std::string refusal = R"(media_access takes {"allow": true|false})";
  // The argument must be an object whose "allow" is a real boolean. Neither 1 nor "yes" is
  // converted, and text that is not JSON gets the same refusal instead of an exception.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"allow":true})", "null"},
      {R"({"allow":false})", "null"},
      {R"({"allow":"yes"})", refusal},
      {R"({"allow":1})", refusal},
      {R"({})", refusal},
      {"null", refusal},
      {"[true]", refusal},
      {"not json", refusal},
  };
  for (const auto& [args, expected] : cases) {
    const Answer a = shell.call("media_access", args);
    EXPECT_EQ(a.text, expected) << args;
    EXPECT_EQ(a.resolved, expected == "null") << args;
  }
  // Only the two well-formed calls reached the window, in order.
  EXPECT_EQ(shell.mediaAllowed, (std::vector<bool>{true, false}));
}

TEST(UpdaterHostCommands, LaunchCheckRunsOnceInTheBackground) {
  test::HttpsServer server;
  test::MinisignKeys keys;
  server.route("/kestro-desktop/latest.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(manifest("0.3.18"), "application/json");
  });
  RecordingShell shell;
  registerLaunchCheck(shell, context(server, keys.publicKeyBase64()));
  ASSERT_EQ(shell.steps.size(), 1u);
  EXPECT_TRUE(shell.events.empty());  // nothing before the window's start-up step
  shell.steps[0]();
  // The check works on a thread of its own, so its event has to be waited for.
  ASSERT_TRUE(shell.waitForEvents(1, 10s));
  shell.steps.clear();  // joins the finished check
  // For the same version a launch check reports "idle", where check_for_update_now reports
  // "uptodate".
  EXPECT_EQ(shell.events, std::vector<std::string>{R"(kestro-updater {"state":"idle"})"});
}

TEST(UpdaterHostCommands, ClosingDuringALaunchCheckAbandonsIt) {
  test::HttpsServer server;
  test::MinisignKeys keys;
  std::mutex mutex;
  std::condition_variable release;
  bool released = false;
  server.route("/kestro-desktop/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(mutex);
    // Holds the response until the test lets go. The 20 s limit keeps the handler from waiting for
    // ever if that never happens.
    release.wait_for(lock, 20s, [&] { return released; });  // an update host that does not answer
    res.set_content(manifest("0.3.18"), "application/json");
  });
  {
    RecordingShell shell;
    registerLaunchCheck(shell, context(server, keys.publicKeyBase64()));
    shell.steps[0]();
    // Time for the check to reach the handler, so that clearing the steps meets a request in
    // progress.
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    shell.steps.clear();  // what the shell does when the window has closed
    // Five seconds is well under the 20 s the handler may hold the response, so passing means the
    // check was given up, not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the mutex, so the handler cannot miss it between testing the condition and going
    // to sleep.
    released = true;
  }
  release.notify_all();
}

}  // namespace
}  // namespace kestro::host
