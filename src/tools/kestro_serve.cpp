// kestro-serve: a development server for the built-in files. It answers plain HTTP/1.1 on
// 127.0.0.1 with the same asset table, resolution and headers as the program's built-in scheme,
// so browser tests load exactly the bytes the window would. Every method and path is answered
// from the table: the server reads only the request target.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "assets/resolve.h"

namespace {

std::atomic<bool> gStop{false};
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

void stopOnSignal(int) { gStop = true; }

bool sendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Serves one connection; keeps it open while the client asks for keep-alive.
void serveConnection(int fd) {
  std::string buffer;
  char chunk[16384];
  for (;;) {
    std::size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHeaderBytes) return void(::close(fd));
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return void(::close(fd));
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string head = buffer.substr(0, headerEnd);
    buffer.erase(0, headerEnd + 4);

    const std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t sp1 = requestLine.find(' ');
    const std::size_t sp2 = requestLine.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) {
      sendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return void(::close(fd));
    }
    const std::string method = requestLine.substr(0, sp1);
    std::string target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const bool http10 = requestLine.compare(sp2 + 1, std::string::npos, "HTTP/1.0") == 0;

    std::size_t contentLength = 0;
    bool keepAlive = !http10;
    for (std::size_t pos = lineEnd; pos != std::string::npos && pos < head.size();) {
      const std::size_t next = head.find("\r\n", pos + 2);
      const std::string line =
          head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        const std::string name = lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        if (name == "content-length") contentLength = std::strtoul(value.c_str(), nullptr, 10);
        if (name == "connection") {
          const std::string v = lower(value);
          if (v.find("close") != std::string::npos) keepAlive = false;
          if (v.find("keep-alive") != std::string::npos) keepAlive = true;
        }
      }
      pos = next;
    }
    // A body is read and dropped: the answer depends on the URL alone.
    while (buffer.size() < contentLength) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return void(::close(fd));
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    buffer.erase(0, contentLength);

    // An absolute-form target ("http://host/path") carries its path after the authority.
    if (target.rfind("http://", 0) == 0) {
      const std::size_t slash = target.find('/', 7);
      target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    const kestro::assets::Response asset = kestro::assets::resolve(target);
    std::string response = "HTTP/1.1 200 OK\r\nContent-Type: " + asset.contentType +
                           "\r\nAccess-Control-Allow-Origin: " + std::string(kestro::assets::pageOrigin()) +
                           "\r\nContent-Length: " + std::to_string(asset.body.size()) + "\r\n" +
                           (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
    if (method != "HEAD") response += asset.body;
    if (!sendAll(fd, response) || !keepAlive) return void(::close(fd));
  }
}

int usage() {
  std::cerr << "usage: kestro-serve --port N\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long port = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg != "--port" || i + 1 >= argc) return usage();
    char* end = nullptr;
    port = std::strtol(argv[++i], &end, 10);
    if (*end != '\0' || port < 0 || port > 65535) return usage();
  }
  if (port < 0) return usage();

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 128) != 0) {
    std::cerr << "kestro-serve: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

  struct sigaction sa {};
  sa.sa_handler = stopOnSignal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  std::cout << "kestro-serve listening on http://127.0.0.1:" << ntohs(addr.sin_port) << "/" << std::endl;

  while (!gStop) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread(serveConnection, fd).detach();
  }
  ::close(listener);
  return 0;
}
