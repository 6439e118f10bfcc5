// The update flow behind the host commands, against a real HTTPS server on 127.0.0.1, with
// packages signed by the real minisign tool and a stand-in installer that records its arguments.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/installer.h"
#include "platform/process.h"
#include "updater/update_service.h"
#include "updater_test_support.h"

namespace kestro::updater {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr char kManifestPath[] = "/kestro-desktop/latest.json";
constexpr char kPackagePath[] = "/packages/kestro-0.4.0.run";

// Without notes the key is left out altogether, which differs from an empty text and from an
// explicit null; the check tests cover all three.
std::string manifest(const std::string& version, std::optional<std::string> notes, json platforms) {
  json m = {{"version", version}, {"pub_date", "2025-01-02T03:04:05Z"}, {"platforms", platforms}};
  if (notes) m["notes"] = *notes;
  return m.dump();
}

json target(const std::string& url, const std::string& signature) {
  return {{"url", url}, {"signature", signature}};
}

std::string availableEvent(const std::string& version, std::optional<std::string> notes) {
  // Events are compared as text, so the key order matters and is spelled out here; nlohmann::json
  // would sort the keys by name. The notes still pass through json, which quotes and escapes them.
  return R"({"state":"available","version":")" + version + R"(","current":"0.3.18","notes":)" +
         (notes ? json(*notes).dump() : "null") + "}";
}

std::string failedEvent(const std::string& message) {
  // ordered_json keeps "state" before "message", where plain json would sort them the other way
  // round. It also escapes quotes inside the message.
  return nlohmann::ordered_json({{"state", "failed"}, {"message", message}}).dump();
}

// A stand-in installer: a shell script that writes its arguments, one a line, to `record`,
// padded to several download chunks.
std::string standInInstaller(const std::string& record) {
  // The arguments go to a ".part" file that is then renamed, so once `record` exists its content
  // is complete. The path stands in single quotes in the script and so must not contain one.
  std::string s = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".part' && mv '" + record + ".part' '" +
                  record + "'\nexit 0\n";
  // Padding stops just past 200 KiB, which stays below the 256 KiB cap in BadServersAreCutOff. At
  // 7000 bytes a piece the server needs 30 writes to send it.
  for (int i = 0; s.size() < 200 * 1024; ++i)
    s += "# stand-in installer padding line " + std::to_string(i) + "\n";
  return s;
}

bool waitForFile(const std::string& path) {
  // The installer runs detached and cannot be waited for, so its record is polled for: 500 tries
  // of 20 ms, about 10 seconds at most.
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The three ways in which an HTTP/1.1 response can mark the end of its body. The first alone tells
// the client the size in advance.
enum class Body { WithLength, Chunked, UntilClose };

// Gives each test its own HTTPS server, folders and event lists, while the key sets are shared by
// the suite. A test sets up routes, builds a service from config(), runs it, and then reads what
// the two callbacks recorded in events_ and started_.
class UpdaterService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = std::make_unique<test::MinisignKeys>();
    otherKeys_ = std::make_unique<test::MinisignKeys>();
  }
  static void TearDownTestSuite() {
    keys_.reset();
    otherKeys_.reset();
  }

  // The expected verdicts all rest on the running version 0.3.18 set here. The test CA makes the
  // local server's certificate acceptable, and saved_ as the temporary folder lets nothingSaved()
  // see whatever a run leaves behind.
  UpdaterConfig config() const {
    UpdaterConfig c;
    c.endpoint = server_.url(kManifestPath);
    c.publicKey = keys_->publicKeyBase64();
    c.extraCaFile = test::testCerts().caFile;
    c.currentVersion = "0.3.18";
    c.tempDir = saved_.path().string();
    return c;
  }

  UpdateService service(UpdaterConfig c) {
    // Both callbacks hold `this`, so a service must not outlive the fixture. The tests use each
    // one as a temporary within a single statement.
    return UpdateService(
        std::move(c),
        [this](const std::string& payload) {
          // events() copies the list under the same mutex.
          std::lock_guard<std::mutex> lock(mutex_);
          events_.push_back(payload);
        },
        [this](const std::string& path) {
          // The path is noted before the start is tried, so started_ also lists packages that the
          // system then refuses to run. An empty list therefore means that this step was not
          // reached.
          started_.push_back(path);
          const auto command = platform::installerCommandFor(path, ownArgs_);
          // The result is an error text, or nothing on success. No test expects "no installer", so
          // seeing it would mean that a package of unknown kind got as far as this callback.
          return command ? platform::startDetached(command->program, command->args)
                         : std::string("no installer");
        });
  }
  UpdateService service() { return service(config()); }

  void serveManifest(int status, const std::string& body) {
    // Tests call this repeatedly on one server and count on the latest route for the path taking
    // effect. Status and body are copied into the handler, because it runs later, on a request.
    server_.route(kManifestPath, [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      if (!body.empty()) res.set_content(body, "application/json");
    });
  }

  void servePackage(const std::string& data, Body mode = Body::WithLength) {
    server_.route(kPackagePath, [data, mode](const httplib::Request&, httplib::Response& res) {
      // The server calls this again and again with the number of bytes sent so far. With no length
      // announced, done() is what ends the body, and it comes with the last piece: for 15000 bytes
      // the pieces are 7000, 7000 and 1000. The data is held by value because the calls come after
      // the handler has returned.
      const auto provider = [data](size_t offset, httplib::DataSink& sink) {
        // Small pieces, so the download arrives in many chunks.
        const size_t n = std::min<size_t>(7000, data.size() - offset);
        sink.write(data.data() + offset, n);
        if (offset + n == data.size()) sink.done();
        return true;
      };
      if (mode == Body::WithLength)
        res.set_content_provider(data.size(), "application/octet-stream",
                                 [data](size_t offset, size_t, httplib::DataSink& sink) {
                                   // Here the announced length tells the server when to stop, so
                                   // done() is not needed.
                                   const size_t n = std::min<size_t>(7000, data.size() - offset);
                                   return sink.write(data.data() + offset, n);
                                 });
      else if (mode == Body::Chunked)
        res.set_chunked_content_provider("application/octet-stream", provider);
      else {
        res.set_header("Connection", "close");  // the end of the body is the end of the connection
        res.set_content_provider("application/octet-stream", provider);
      }
    });
  }

  // A newer release whose package is `served`, signed over `signedData` by `keys`.
  void offerRelease(const std::string& served, const std::string& signedData, const test::MinisignKeys& keys,
                    bool legacy = false, Body mode = Body::WithLength,
                    const std::string& trustedComment = test::MinisignKeys::kTrustedComment040) {
    // The signature covers signedData while the server hands out `served`. Passing the same text
    // for both gives a good release; passing different ones gives a tampered package with an
    // otherwise genuine signature.
    serveManifest(200, manifest("0.4.0", "Faster start",
                                {{"linux-x86_64", target(server_.url(kPackagePath),
                                                         keys.sign(signedData, legacy, trustedComment))}}));
    servePackage(served, mode);
  }

  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  bool nothingSaved() const { return fs::is_empty(saved_.path()); }

  static std::unique_ptr<test::MinisignKeys> keys_;
  static std::unique_ptr<test::MinisignKeys> otherKeys_;
  test::HttpsServer server_;
  test::TempDir saved_;  // the updater's temporary folder
  // Installer records go here and not into saved_, where they would upset nothingSaved().
  test::TempDir work_;
  // The space in the second argument shows whether arguments reach the installer whole, without
  // being split by a shell.
  std::vector<std::string> ownArgs_ = {"--profile", "two words"};
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> started_;
};
std::unique_ptr<test::MinisignKeys> UpdaterService::keys_;
std::unique_ptr<test::MinisignKeys> UpdaterService::otherKeys_;

// ---- check and report ----

TEST_F(UpdaterService, CheckReportsExactlyOneEvent) {
  // The check does not verify signatures, so a placeholder is enough for the release to be
  // reported as available.
  const json linuxTarget = {{"linux-x86_64", target("https://127.0.0.1/p.run", "c2ln")}};
  const std::string idle = R"({"state":"idle"})", upToDate = R"({"state":"uptodate","current":"0.3.18"})";
  const std::string missing =
      R"({"state":"failed","message":"check: the platform `linux-x86_64` was not found in the response `platforms` object"})";
  const std::string notFetched =
      R"({"state":"failed","message":"check: Could not fetch a valid release JSON from the remote"})";
  // `atLaunch` is the event expected with announce false, `onRequest` the one with announce true.
  // They differ just when there is nothing newer: a silent "idle" at launch, "uptodate" when the
  // user asked.
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string atLaunch, onRequest;
  };
  // A missing platform is an error even when the version is equal, so the platform lookup comes
  // before the version comparison. Status 204 means up to date, while other statuses without a
  // usable release count as a failed fetch, even if the body would parse.
  const std::vector<Case> cases = {
      {"equal version", 200, manifest("0.3.18", "n", linuxTarget), idle, upToDate},
      {"older version (no downgrade)", 200, manifest("0.3.17", "n", linuxTarget), idle, upToDate},
      {"pre-release of the running version", 200, manifest("0.3.18-rc.1", "n", linuxTarget), idle, upToDate},
      {"newer with notes", 200, manifest("0.4.0", "Faster start", linuxTarget),
       availableEvent("0.4.0", "Faster start"), availableEvent("0.4.0", "Faster start")},
      {"newer without notes", 200, manifest("0.4.0", std::nullopt, linuxTarget),
       availableEvent("0.4.0", std::nullopt), availableEvent("0.4.0", std::nullopt)},
      {"newer with null notes", 200,
       R"({"version":"0.4.0","notes":null,"platforms":)" + linuxTarget.dump() + "}",
       availableEvent("0.4.0", std::nullopt), availableEvent("0.4.0", std::nullopt)},
      {"newer pre-release", 200, manifest("0.3.19-rc.1", "", linuxTarget), availableEvent("0.3.19-rc.1", ""),
       availableEvent("0.3.19-rc.1", "")},
      {"tag with a leading v", 200, manifest("v0.4.0", "x", linuxTarget), availableEvent("0.4.0", "x"),
       availableEvent("0.4.0", "x")},
      {"single package at the top level", 200,
       R"({"version":"0.4.0","url":"https://127.0.0.1/p.run","signature":"c2ln"})",
       availableEvent("0.4.0", std::nullopt), availableEvent("0.4.0", std::nullopt)},
      // A Linux build takes only a Linux package: a Windows installer is no fall-back for it.
      {"only Windows targets", 200,
       manifest("0.4.0", "w",
                {{"windows-x86_64", target("https://127.0.0.1/p.exe", "c2ln")},
                 {"windows-x86_64-msi", target("https://127.0.0.1/p.msi", "c2ln")}}),
       missing, missing},
      {"no content", 204, "", idle, upToDate},
      {"not found", 404, "", notFetched, notFetched},
      {"server error with a JSON body", 500, manifest("0.4.0", "x", linuxTarget), notFetched, notFetched},
      {"targets missing, newer", 200,
       manifest("0.4.0", "x", {{"darwin-aarch64", target("https://127.0.0.1/p", "c2ln")}}), missing, missing},
      {"targets missing, equal", 200, manifest("0.3.18", "x", json::object()), missing, missing},
  };
  for (const Case& c : cases) {
    serveManifest(c.status, c.body);
    for (bool announce : {false, true}) {
      events_.clear();
      service().checkAndReport(announce);
      // Comparing whole lists checks the number of events along with the text. A new service is
      // made for each call, so no state carries over between the two rounds.
      EXPECT_EQ(events(), std::vector<std::string>{announce ? c.onRequest : c.atLaunch})
          << c.name << (announce ? " (on request)" : " (at launch)");
    }
  }
  for (const std::string& accept : server_.acceptHeaders(kManifestPath))
    EXPECT_EQ(accept, "application/json");
}

TEST_F(UpdaterService, CheckFailuresNameTheirCause) {
  // Returns the message of the one event a failed check sends. ASSERT cannot be used in a lambda
  // that returns a value, so at(0) throws if the list is empty. The message starts with "updater
  // init: " or "check: ", which tells the stage that failed.
  const auto failure = [this](const UpdaterConfig& c) {
    events_.clear();
    service(c).checkAndReport(true);
    const auto seen = events();
    EXPECT_EQ(seen.size(), 1u);
    const json event = json::parse(seen.at(0));
    EXPECT_EQ(event["state"], "failed");
    return event["message"].get<std::string>();
  };

  serveManifest(200, "{ not json");
  // The text after this prefix is not pinned down, so the comparison covers the start alone.
  EXPECT_EQ(failure(config()).rfind("check: the release JSON is not valid JSON", 0), 0u);
  serveManifest(200, R"({"notes":"x","platforms":{}})");
  EXPECT_EQ(failure(config()), "check: the release JSON lacks a text `version`");
  serveManifest(200, R"({"version":"next","platforms":{}})");
  EXPECT_EQ(failure(config()), "check: the release JSON's `version` \"next\" is not a semantic version");
  serveManifest(200, manifest("0.4.0", "x", {{"linux-x86_64", {{"url", "https://x/"}}}}));
  EXPECT_EQ(failure(config()),
            "check: the release JSON lacks a text `signature` (`platforms` entry `linux-x86_64`)");

  // Naming a single target gives the same message as the default target list does in
  // CheckReportsExactlyOneEvent.
  UpdaterConfig single = config();
  single.targets = {"linux-x86_64"};
  serveManifest(200, manifest("0.4.0", "x", json::object()));
  EXPECT_EQ(failure(single),
            "check: the platform `linux-x86_64` was not found in the response `platforms` object");

  // The server's certificate is trusted only through the test CA.
  UpdaterConfig untrusted = config();
  untrusted.extraCaFile.clear();
  const std::string tls = failure(untrusted);
  EXPECT_EQ(tls.rfind("check: ", 0), 0u);
  EXPECT_NE(tls.find("certificate"), std::string::npos) << tls;

  UpdaterConfig plain = config();
  // The complaint is about the protocol and not about a failed connection, so the address is
  // judged before it is used.
  plain.endpoint = "http://127.0.0.1:1/kestro-desktop/latest.json";
  EXPECT_EQ(failure(plain),
            "updater init: The configured updater endpoint must use a secure protocol like `https`.");
  UpdaterConfig badKey = config();
  // The manifest still being served has no platforms and would fail with "check: ", so the
  // "updater init: " prefix shows that the key is examined first.
  badKey.publicKey = "bm90IGEga2V5";
  EXPECT_EQ(failure(badKey).rfind("updater init: the updater public key", 0), 0u);
}

// ---- install ----

TEST_F(UpdaterService, InstallsAPackageSignedByTheToolAndStartsIt) {
  const std::string record = work_.file("installer-args");
  const std::string package = standInInstaller(record);
  for (bool legacy : {true, false}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    events_.clear();
    started_.clear();
    // Without this, waitForFile() in the second round would find the first round's record.
    // Removing a file that does not exist is no error.
    fs::remove(record);
    offerRelease(package, package, *keys_, legacy);

    EXPECT_EQ(service().install(), std::nullopt);

    const auto seen = events();
    // Two "downloading" events and the closing "ready" are the least that shows progress being
    // reported in pieces.
    ASSERT_GE(seen.size(), 3u);
    std::uint64_t sum = 0;
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
      const json e = json::parse(seen[i]);
      ASSERT_EQ(e["state"], "downloading") << seen[i];
      // The parsed object cannot show key order, so the start of the raw text is compared as well.
      EXPECT_EQ(seen[i].rfind(R"({"state":"downloading","version":"0.4.0","done":)", 0), 0u) << seen[i];
      EXPECT_EQ(e["total"], package.size());
      EXPECT_GT(e["done"].get<std::uint64_t>(), 0u);
      // `done` is the size of one chunk, not a running total: two chunks of 7000 bytes give 7000
      // twice, not 7000 and then 14000. The sum must therefore equal the package size, while
      // `total` stays the same in each event.
      sum += e["done"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, package.size());
    EXPECT_EQ(seen.back(), R"({"state":"ready","version":"0.4.0"})");

    ASSERT_EQ(started_.size(), 1u);
    // The package lies in a folder of its own inside the temporary folder, hence two steps up.
    EXPECT_EQ(fs::path(started_[0]).parent_path().parent_path(), saved_.path());
    EXPECT_EQ(fs::path(started_[0]).extension(), ".run");
    // The saved package must outlive install(), because the detached installer may still be
    // reading it.
    EXPECT_EQ(test::readFile(started_[0]), package);
    ASSERT_TRUE(waitForFile(record));
    EXPECT_EQ(test::readFile(record), "--profile\ntwo words\n");
  }
  for (const std::string& accept : server_.acceptHeaders(kPackagePath))
    EXPECT_EQ(accept, "application/octet-stream");
}

TEST_F(UpdaterService, DownloadWithoutContentLengthReportsTotalZero) {
  for (Body mode : {Body::Chunked, Body::UntilClose}) {
    const std::string record = work_.file(mode == Body::Chunked ? "chunked" : "until-close");
    const std::string package = standInInstaller(record);
    events_.clear();
    offerRelease(package, package, *keys_, false, mode);
    // With no arguments the script's printf still applies its format once, to an empty string,
    // which is why the record read below is a single newline.
    ownArgs_ = {};
    ASSERT_EQ(service().install(), std::nullopt);
    const auto seen = events();
    std::uint64_t sum = 0;
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
      const json e = json::parse(seen[i]);
      // A total of 0 stands for an unknown size; the chunk sizes must still add up to the whole
      // package.
      EXPECT_EQ(e["total"], 0) << seen[i];
      sum += e["done"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, package.size());
    EXPECT_EQ(seen.back(), R"({"state":"ready","version":"0.4.0"})");
    ASSERT_TRUE(waitForFile(record));
    EXPECT_EQ(test::readFile(record), "\n");  // started without arguments
  }
}

TEST_F(UpdaterService, UnverifiedPackagesFailAndNothingStarts) {
  const std::string record = work_.file("must-not-exist");
  const std::string package = standInInstaller(record);
  std::string tampered = package;
  // The replacement has the same length, so the size gives nothing away, and a script that did run
  // would still be a valid one.
  tampered.replace(tampered.find("exit 0"), 6, "exit 1");

  struct Case {
    const char* name;
    // Each offer runs just before its own install. All cases share the same paths on one server,
    // so setting them up together would leave only the last in place.
    std::function<void()> offer;
    std::string message;  // empty: only a prefix is checked
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"tampered package, legacy", [&] { offerRelease(tampered, package, *keys_, true); },
       "the package signature does not match the package", ""},
      {"tampered package, prehashed", [&] { offerRelease(tampered, package, *keys_, false); },
       "the package signature does not match the package", ""},
      {"another key's signature", [&] { offerRelease(package, package, *otherKeys_); }, "",
       "the package was signed with key "},
      {"an older signed release offered as 0.4.0",
       [&] {
         // The signature is genuine and matches the package; what stops an old release from
         // passing as a new one is the version in the trusted comment. It is found here as a field
         // after a tab, and in the next case as the whole comment.
         offerRelease(package, package, *keys_, false, Body::WithLength, "file:kestro.run\tversion:0.3.0");
       },
       "the package is signed as version 0.3.0, not as the offered 0.4.0", ""},
      {"the running release offered as 0.4.0",
       [&] { offerRelease(package, package, *keys_, false, Body::WithLength, "version:0.3.18"); },
       "the package is signed as version 0.3.18, not as the offered 0.4.0", ""},
      {"a signature that names no version",
       [&] { offerRelease(package, package, *keys_, false, Body::WithLength, "kestro test package"); },
       "the package signature names no release version", ""},
      {"signature not base64",
       [&] {
         // offerRelease() would produce a real signature, so this manifest is put together by
         // hand.
         serveManifest(200,
                       manifest("0.4.0", "x", {{"linux-x86_64", target(server_.url(kPackagePath), "%%%")}}));
         servePackage(package);
       },
       "the package signature is not valid base64", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    c.offer();
    const std::optional<std::string> error = service().install();
    ASSERT_TRUE(error);
    const auto seen = events();
    ASSERT_GE(seen.size(), 2u);
    // "ready" reports that the download is complete, not that the package verified: verification
    // comes afterwards, so the failure event follows it.
    EXPECT_EQ(seen[seen.size() - 2], R"({"state":"ready","version":"0.4.0"})");
    // The text returned by install() and the one in the last event must be identical.
    EXPECT_EQ(seen.back(), failedEvent(*error));
    if (!c.message.empty())
      EXPECT_EQ(*error, c.message);
    else
      EXPECT_EQ(error->rfind(c.prefix, 0), 0u) << *error;
  }
  EXPECT_TRUE(started_.empty());
  EXPECT_TRUE(nothingSaved());
  // A missing file cannot be waited for, so an installer started by mistake gets 200 ms to leave
  // its record before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(UpdaterService, InstallFailuresAfterTheCheckAreSentAndReturned) {
  struct Case {
    const char* name;
    std::function<void()> offer;
    std::string message;
  };
  // Signed, but not something this machine can start.
  const std::string zip = std::string("PK\x03\x04", 4) + std::string(1000, 'z');
  // The literal is split because a hex escape takes in all hex digits that follow, and the E of
  // "ELF" is one. Four bytes of ELF magic are enough to be taken for an executable, but with zeros
  // behind them the system refuses to run it, which gives "Exec format error".
  const std::string badElf = std::string(
                                 "\x7F"
                                 "ELF",
                                 4) +
                             std::string(1000, '\0');
  const std::string setupExe = "MZ" + std::string(1000, 'x');
  const std::vector<Case> cases = {
      {"download not found",
       [&] {
         // The 404 comes before any signature check, so the placeholder signature plays no part.
         serveManifest(200, manifest("0.4.0", "x", {{"linux-x86_64", target(server_.url("/gone"), "c2ln")}}));
       },
       "Download request failed with status: 404"},
      {"package of no known kind", [&] { offerRelease(zip, zip, *keys_); },
       "the update package is not an installer this program can start"},
      {"Windows setup program on Linux", [&] { offerRelease(setupExe, setupExe, *keys_); },
       "the update package is not an installer this program can start"},
      {"installer that the system cannot start", [&] { offerRelease(badElf, badElf, *keys_); },
       "Exec format error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    c.offer();
    // Errors after the check are returned without the "check: " prefix that checkAndReport() adds.
    EXPECT_EQ(service().install(), c.message);
    const auto seen = events();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), failedEvent(c.message));
  }
  // The download failure came before any chunk.
  serveManifest(200, manifest("0.4.0", "x", {{"linux-x86_64", target(server_.url("/gone"), "c2ln")}}));
  events_.clear();
  service().install();
  EXPECT_EQ(events().size(), 1u);
}

// A TCP port that takes connections (the system completes them) but never says a word.
class SilentPort {
 public:
  // Port 0 lets the system choose a free port, and getsockname() then reads back which one it was.
  // Nothing calls accept(): the listen queue completes connections by itself. SOCK_CLOEXEC keeps
  // the socket out of installer processes started by the tests.
  SilentPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("no silent port");
    port_ = ntohs(addr.sin_port);
  }
  ~SilentPort() { ::close(fd_); }
  // A copy would close the same descriptor twice.
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int fd_;
  int port_ = 0;
};

// Servers that would keep the updater waiting or reading for ever, or hand it a package over
// plain HTTP: each run ends soon, with a reason, having saved and started nothing.
TEST_F(UpdaterService, BadServersAreCutOff) {
  constexpr std::uint64_t kCap = 256 * 1024;
  const std::string package = standInInstaller(work_.file("never-run"));
  const std::string signature = keys_->sign(package, false);
  // Connecting to it succeeds, so the wait has to be ended by a timeout that covers the TLS
  // handshake as well.
  const SilentPort silent;
  // The handlers share ownership of the counter, so it stays valid for as long as a route refers
  // to it. It is atomic because the server's threads add to it while the test reads it.
  auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
  const auto offer = [&](const std::string& url) {
    serveManifest(200, manifest("0.4.0", "x", {{"linux-x86_64", target(url, signature)}}));
  };
  // Writes blank blocks until the client goes (or 64 MiB, so a broken updater still ends).
  const auto endless = [sent](const char* type) {
    return [sent, type](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(type, [sent](size_t, httplib::DataSink& sink) {
        // Blanks are legal JSON whitespace, so for the endless manifest it is the size limit that
        // must object, not the parser.
        const std::string block(16384, ' ');
        // A failed write means that the client has closed the connection; returning false ends the
        // stream.
        if (!sink.write(block.data(), block.size())) return false;
        *sent += block.size();
        return *sent < 64u * 1024 * 1024;
      });
    };
  };

  struct Case {
    const char* name;
    std::function<void()> serve;
    std::string error;  // the start of the error text
    bool event;         // whether a "failed" event reports it (download steps do; the check does not)
  };
  const std::vector<Case> cases = {
      {"package over plain http", [&] { offer("http://127.0.0.1:1/kestro.run"); },
       "the update package address must use https", true},
      {"package redirected to plain http",
       [&] {
         offer(server_.url("/moved"));
         // The first address is https and passes the check on the manifest's URL. The redirect
         // target is known only during the transfer, so the protocol has to be restricted there
         // too.
         server_.route("/moved", [](const httplib::Request&, httplib::Response& res) {
           res.set_redirect("http://127.0.0.1:1/kestro.run");
         });
       },
       "Protocol \"http\"", true},
      {"package announced larger than the cap",
       [&] {
         offer(server_.url(kPackagePath));
         // The announced length is at least 204800 + 262144 = 466944 bytes, well over the cap.
         servePackage(package + std::string(kCap, '#'));
       },
       "the update package is larger than 262144 bytes", true},
      {"package without a length that never ends",
       [&] {
         offer(server_.url(kPackagePath));
         // No length is announced, so the limit can be kept only by counting bytes as they arrive.
         server_.route(kPackagePath, endless("application/octet-stream"));
       },
       "the update package is larger than 262144 bytes", true},
      {"package that stalls",
       [&] {
         offer(server_.url(kPackagePath));
         server_.route(kPackagePath, [](const httplib::Request&, httplib::Response& res) {
           // The 100000 bytes announced are below the cap, so size is no ground for refusal. The
           // 3-second silence exceeds stallSeconds, set to 1 below, and the stall limit must end
           // the download.
           res.set_content_provider(100000, "application/octet-stream",
                                    // The head goes out; the body never comes.
                                    [](size_t, size_t, httplib::DataSink&) {
                                      std::this_thread::sleep_for(std::chrono::seconds(3));
                                      return false;
                                    });
         });
       },
       "Operation too slow", true},
      {"package host that never answers the handshake", [&] { offer(silent.url("/kestro.run")); },
       "SSL connection timeout", true},
      {"manifest that never ends", [&] { server_.route(kManifestPath, endless("application/json")); },
       "the release JSON is larger than 4 MiB", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    *sent = 0;
    c.serve();
    UpdaterConfig tight = config();
    // The package cap does not govern the manifest, which has its own limit of 4 MiB, as the last
    // case shows.
    tight.maxPackageBytes = kCap;
    tight.connectTimeoutSeconds = 1;
    tight.stallSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::string> error = service(tight).install();
    // With timeouts of 1 second, 4 seconds leaves room for a slow machine and still catches a
    // limit that does not work.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind(c.error, 0), 0u) << *error;
    const auto seen = events();
    if (c.event) {
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back(), failedEvent(*error));
    } else {
      // install() sends events once the download step begins; a failure in the check before it is
      // only returned.
      EXPECT_TRUE(seen.empty());
    }
    std::uint64_t received = 0;
    for (const std::string& e : seen)
      if (json::parse(e)["state"] == "downloading") received += json::parse(e)["done"].get<std::uint64_t>();
    // No more than the cap may be reported as downloaded, even when the server goes on sending.
    EXPECT_LE(received, kCap);
    // Reading stopped at the cap: the server got rid of little more than the cap and what the
    // sockets between hold, not its whole endless stream.
    EXPECT_LT(sent->load(), 24u * 1024 * 1024);
  }
  EXPECT_TRUE(started_.empty());
  EXPECT_TRUE(nothingSaved());
}

TEST_F(UpdaterService, InstallWithoutANewerReleaseIsRefusedWithoutEvents) {
  const json linuxTarget = {{"linux-x86_64", target(server_.url(kPackagePath), "c2ln")}};
  UpdaterConfig plain = config();
  // The manifest served with this config offers a newer release, so the refusal comes from the
  // endpoint's protocol.
  plain.endpoint = "http://127.0.0.1:1/latest.json";
  struct Case {
    const char* name;
    int status;
    std::string body;
    UpdaterConfig config;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"equal version", 200, manifest("0.3.18", "x", linuxTarget), config(), "no update available"},
      {"older version", 200, manifest("0.2.0", "x", linuxTarget), config(), "no update available"},
      {"no content", 204, "", config(), "no update available"},
      {"check fails", 503, "", config(), "Could not fetch a valid release JSON from the remote"},
      {"updater cannot be made", 200, manifest("0.4.0", "x", linuxTarget), plain,
       "The configured updater endpoint must use a secure protocol like `https`."},
  };
  for (const Case& c : cases) {
    events_.clear();
    serveManifest(c.status, c.body);
    // install() runs the check itself and returns the bare reason, without the "check: " or
    // "updater init: " that checkAndReport() puts in front.
    EXPECT_EQ(service(c.config).install(), c.error) << c.name;
    EXPECT_TRUE(events().empty()) << c.name;
  }
  // No request was recorded for the package path, so none of these cases began a download.
  EXPECT_TRUE(server_.acceptHeaders(kPackagePath).empty());
  EXPECT_TRUE(started_.empty());
}

}  // namespace
}  // namespace kestro::updater
