#pragma once
// Real parts for the updater tests: a private folder, a test CA with a server certificate for
// 127.0.0.1, a loopback HTTPS server, and minisign key pairs made with the minisign tool.
#include <httplib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestro::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs a shell command; throws with its output when it fails.
void runCommand(const std::string& command);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
std::string base64(const std::string& bytes);

// A CA and a server certificate for 127.0.0.1 signed by it, made once per test run.
struct TestCerts {
  std::string caFile, certFile, keyFile;
};
const TestCerts& testCerts();

// An HTTPS server on 127.0.0.1 and a free port, serving the routes a test sets.
class HttpsServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  HttpsServer();
  ~HttpsServer();
  void route(const std::string& path, Handler handler);
  std::string url(const std::string& path) const;
  // The Accept header of each request, by path, in arrival order.
  std::vector<std::string> acceptHeaders(const std::string& path) const;

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> routes_;
  std::map<std::string, std::vector<std::string>> accepts_;
};

// A minisign key pair made by the minisign tool in its own folder.
class MinisignKeys {
 public:
  MinisignKeys();
  // Base64 of the public key file, the form the updater is configured with.
  std::string publicKeyBase64() const;
  // Signs `data` with the minisign tool under `trustedComment`; returns base64 of the whole
  // signature file. The default names release 0.4.0, the version the tests' manifests offer.
  std::string sign(const std::string& data, bool legacy,
                   const std::string& trustedComment = kTrustedComment040) const;
  static constexpr const char* kTrustedComment040 = "timestamp:1767225600\tfile:kestro.run\tversion:0.4.0";

 private:
  TempDir dir_;
};

}  // namespace kestro::test
