/*
 * Builds real keys, certificates and signatures by running the openssl and minisign command-line
 * tools in temporary folders, and serves test content over loopback TLS. Failed commands and file
 * operations surface as std::runtime_error, so a broken setup stops a test early. The server draws
 * on one certificate set shared by the whole process, while each key pair has its own folder.
 * Requests are handled off the test's thread, so the route table and the recorded headers share a
 * mutex.
 */
#include "updater_test_support.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestro::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kestro-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and path_ can be set only
  // afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void runCommand(const std::string& command) {
  // popen captures only standard output, so errors are folded in to appear in the exception text.
  const std::string full = command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run: " + command);
  std::string output;
  std::array<char, 512> buf{};
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) output.append(buf.data(), n);
  // The pipe is read to its end first; a child with much output could otherwise block on a full
  // pipe.
  if (pclose(pipe) != 0) throw std::runtime_error("command failed: " + command + "\n" + output);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string base64(const std::string& bytes) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Three bytes become four characters: "Man" is 0x4D616E, split into 19, 22, 5 and 46, giving
  // "TWFu". Writing the test as i + 2 < size avoids the unsigned wrap that size - 2 would cause on
  // short input.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out.push_back(table[(v >> s) & 63]);
  }
  // One or two bytes remain, and the missing low bits count as zero: "M" gives "TQ==" and "Ma"
  // gives "TWE=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(table[(v >> 18) & 63]);
    out.push_back(table[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

const TestCerts& testCerts() {
  // Static, so the files outlive every caller until the process exits; a local folder would be
  // deleted on return and leave dangling paths.
  static TempDir dir;
  static const TestCerts certs = [] {
    const auto f = [](const char* name) { return dir.file(name); };
    // Clients that verify the host match an IP address against subjectAltName, so the address must
    // be listed here and not just in the CN.
    writeFile(f("server.ext"),
              "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n");
    runCommand(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
        "'/CN=Kestro updater test CA' -keyout " +
        f("ca.key") + " -out " + f("ca.pem"));
    runCommand(
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1' -keyout " +
        f("server.key") + " -out " + f("server.csr"));
    // Signing needs the CA pair and the request from the two commands above. The extensions are
    // passed again through -extfile because they are not part of the request.
    runCommand("openssl x509 -req -days 2 -in " + f("server.csr") + " -CA " + f("ca.pem") + " -CAkey " +
               f("ca.key") + " -CAcreateserial -extfile " + f("server.ext") + " -out " + f("server.pem"));
    return TestCerts{f("ca.pem"), f("server.pem"), f("server.key")};
  }();
  return certs;
}

HttpsServer::HttpsServer() : server_(testCerts().certFile.c_str(), testCerts().keyFile.c_str()) {
  if (!server_.is_valid()) throw std::runtime_error("the HTTPS server could not load its certificate");
  // One request per connection: a body without a length ends when the connection closes.
  server_.set_keep_alive_max_count(1);
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Handler handler;
    {
      // The lock covers only the maps. The handler is copied out and run unlocked, so it may
      // itself call route() or acceptHeaders() without deadlocking. The header is recorded even
      // for a path that ends in 404.
      std::lock_guard<std::mutex> lock(mutex_);
      accepts_[req.path].push_back(req.get_header_value("Accept"));
      const auto it = routes_.find(req.path);
      if (it != routes_.end()) handler = it->second;
    }
    if (handler)
      handler(req, res);
    else
      res.status = 404;
  });
  // Binding happens before the thread starts, so port_ is settled by the time url() can be called.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the HTTPS server could not bind");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // Waits at most about one second (500 × 2 ms) for the accept loop to start.
  for (int i = 0; i < 500 && !server_.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

HttpsServer::~HttpsServer() {
  // Stopping comes first, since join() would otherwise wait on a listen loop that never returns.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void HttpsServer::route(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = std::move(handler);
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> HttpsServer::acceptHeaders(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = accepts_.find(path);
  return it == accepts_.end() ? std::vector<std::string>{} : it->second;
}

MinisignKeys::MinisignKeys() {
  // -W creates the secret key without a password, so sign() can run without a prompt.
  runCommand("minisign -G -W -p " + dir_.file("key.pub") + " -s " + dir_.file("key.sec"));
}

std::string MinisignKeys::publicKeyBase64() const { return base64(readFile(dir_.file("key.pub"))); }

std::string MinisignKeys::sign(const std::string& data, bool legacy,
                               const std::string& trustedComment) const {
  TempDir work;
  writeFile(work.file("package"), data);
  writeFile(work.file("comment"), trustedComment);
  // The comment travels through a file and a quoted $(cat ...), so its tabs, quotes and dollar
  // signs reach minisign without being interpreted by the shell; trailing newlines are dropped.
  runCommand(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + dir_.file("key.sec") + " -m " +
             work.file("package") + " -x " + work.file("package.minisig") + " -t \"$(cat " +
             work.file("comment") + ")\"");
  return base64(readFile(work.file("package.minisig")));
}

}  // namespace kestro::test
