// kestro-serve: a development server for the built-in files. It answers plain HTTP/1.1 on
// 127.0.0.1 with the same asset table, resolution and headers as the program's built-in scheme,
// so browser tests load exactly the bytes the window would. Every method and path is answered
// from the table: the answer depends on the request target alone.
//
// HTTP itself (request parsing, Content-Length and chunked bodies, keep-alive) is cpp-httplib's.
// A fixed pool of worker threads serves the connections; connections beyond it wait for a free
// worker, so a burst of clients cannot make the server start a thread each.
#include <httplib.h>

#include <charconv>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "assets/resolve.h"

namespace {

constexpr std::size_t kWorkers = 16;
// Bodies are read and dropped; nothing the server answers needs one of any size.
constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
constexpr int kReadTimeoutSeconds = 5;
constexpr int kKeepAliveSeconds = 2;

httplib::Server* gServer = nullptr;

void stopOnSignal(int) {
  // httplib's stop() only flags the listener and shuts its socket: safe from a signal handler.
  if (gServer) gServer->stop();
}

void answerFromTable(const httplib::Request& req, httplib::Response& res) {
  // An absolute-form target ("http://host/path") carries its path after the authority.
  std::string target = req.target;
  if (target.rfind("http://", 0) == 0) {
    const std::size_t slash = target.find('/', 7);
    target = slash == std::string::npos ? "/" : target.substr(slash);
  }
  auto asset = std::make_shared<kestro::assets::Response>(kestro::assets::resolve(target));
  res.status = 200;
  res.set_header("Access-Control-Allow-Origin", std::string(kestro::assets::pageOrigin()));
  // A body of known length from a provider: the library sends it as it is, never re-encoded,
  // so the bytes and headers stay those of the window's scheme.
  res.set_content_provider(asset->body.size(), asset->contentType.c_str(),
                           [asset](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(asset->body.data() + offset, length);
                           });
}

// Whether the request says unambiguously how long its body is: every Content-Length a plain
// decimal, all equal, and not beside a Transfer-Encoding. Anything else could frame the body one
// way here and another way in a proxy in front, so it is refused before any body byte is read.
bool bodyLengthIsClear(const httplib::Request& req) {
  const std::size_t lengths = req.get_header_value_count("Content-Length");
  if (lengths == 0) return true;
  if (req.has_header("Transfer-Encoding")) return false;
  const std::string first = req.get_header_value("Content-Length", 0);
  for (std::size_t i = 0; i < lengths; ++i) {
    const std::string value = req.get_header_value("Content-Length", i);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || value != first)
      return false;
  }
  return true;
}

int usage() {
  std::cerr << "usage: kestro-serve --port N\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg != "--port" || i + 1 >= argc) return usage();
    const std::string_view value = argv[++i];
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) return usage();
  }
  if (port < 0) return usage();

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server.set_payload_max_length(kMaxBodyBytes);
  server.set_read_timeout(kReadTimeoutSeconds, 0);
  server.set_write_timeout(kReadTimeoutSeconds, 0);
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(100);
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!bodyLengthIsClear(req)) {
      res.status = 400;
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A request without a body (nearly all) is answered here, sparing it the routes' pattern
    // match; one with a body goes on to the routes, which read and drop the body first.
    if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
      return httplib::Server::HandlerResponse::Unhandled;
    answerFromTable(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // GET also answers HEAD (headers only).
  server.Get(".*", answerFromTable);
  server.Post(".*", answerFromTable);
  server.Put(".*", answerFromTable);
  server.Patch(".*", answerFromTable);
  server.Delete(".*", answerFromTable);
  server.Options(".*", answerFromTable);

  // Port 0 takes any free port; the line below names the one taken.
  const int bound =
      port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::cerr << "kestro-serve: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  gServer = &server;
  struct sigaction sa {};
  sa.sa_handler = stopOnSignal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  std::cout << "kestro-serve listening on http://127.0.0.1:" << bound << "/" << std::endl;
  const bool ok = server.listen_after_bind();
  gServer = nullptr;
  return ok ? 0 : 1;
}
