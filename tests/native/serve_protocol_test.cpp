// kestro-serve as a browser or a careless client meets it: the real program on a loopback port,
// spoken to over raw sockets so malformed requests reach it exactly as written.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One TCP connection to 127.0.0.1, closed when it goes.
class Connection {
 public:
  // Close-on-exec keeps this socket out of programs the test starts later. A failed connect is
  // recorded rather than thrown, which lets Server try again until the port answers.
  explicit Connection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return connected_; }
  // With MSG_NOSIGNAL, writing to a connection the server has closed gives an error instead of a
  // SIGPIPE that would end the test program. The result is not looked at; a lost request shows up
  // as a missing answer.
  void send(const std::string& data) const { ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL); }

  struct Answer {
    std::string statusLine;
    std::string headers;  // lower-case names
    std::string body;
  };
  // Reads one response framed by its Content-Length; nullopt when none arrives in time.
  std::optional<Answer> readAnswer(std::chrono::milliseconds limit = 3000ms) {
    // One deadline covers head and body together, so a response that trickles in cannot stretch
    // the limit.
    const auto deadline = Clock::now() + limit;
    std::size_t headEnd;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!fill(deadline)) return std::nullopt;
    Answer a;
    a.statusLine = buffer_.substr(0, buffer_.find("\r\n"));
    a.headers = buffer_.substr(a.statusLine.size() + 2, headEnd - a.statusLine.size() - 2);
    // Lowers the values along with the names, so tests must compare against lower-case text such
    // as "connection: close".
    for (char& c : a.headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Without a Content-Length the body is taken as empty, and bytes after the head stay in
    // buffer_.
    std::size_t length = 0;
    if (const auto at = a.headers.find("content-length: "); at != std::string::npos)
      length = std::stoul(a.headers.substr(at + 16));
    while (buffer_.size() < headEnd + 4 + length)
      if (!fill(deadline)) return std::nullopt;
    a.body = buffer_.substr(headEnd + 4, length);
    // Removes just this response. Bytes that already came for the next one stay for the next
    // readAnswer.
    buffer_.erase(0, headEnd + 4 + length);
    return a;
  }

  // Whether the server closes the connection within `limit` (no more bytes, then end of stream).
  bool closedWithin(std::chrono::milliseconds limit) {
    // Bytes that arrive meanwhile are thrown away, not added to buffer_, so read the expected
    // answers first.
    const auto deadline = Clock::now() + limit;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[4096];
      // A receive error, such as a reset, counts as closed just like a plain end of stream.
      if (::recv(fd_, chunk, sizeof chunk, 0) <= 0) return true;
    }
  }

 private:
  // Waits for one batch of bytes and appends it to buffer_. False stands for the deadline, an
  // error or end of stream alike, and the caller gives up in each case.
  bool fill(Clock::time_point deadline) {
    pollfd p{fd_, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

// The built kestro-serve on a port of the test's own range; ended with SIGTERM.
class Server {
 public:
  explicit Server(int port) : port_(port) {
    pid_ = ::fork();
    if (pid_ == 0) {
      // This is the child. If execl fails, _exit leaves at once, without running the exit handlers
      // copied from the test program.
      const std::string p = std::to_string(port);
      ::execl(KESTRO_SERVE_BIN, KESTRO_SERVE_BIN, "--port", p.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Up to 200 tries with 20 ms between them, about four seconds. Each probe is a temporary
    // connection, closed again right away.
    for (int i = 0; i < 200; ++i) {
      if (Connection(port).connected()) return;
      std::this_thread::sleep_for(20ms);
    }
    throw std::runtime_error("kestro-serve did not start");
  }
  ~Server() {
    ::kill(pid_, SIGTERM);
    // Waiting for the child leaves no zombie, and the port is no longer held by it when the
    // destructor returns.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  int threads() const {
    // Linux lists a process's thread count here on a line such as "Threads: 9". The eight
    // characters of the label are cut off and stoi skips the blank before the number; -1 means
    // that the line was not found.
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
  }

 private:
  int port_;
  pid_t pid_ = -1;
};

int testPort() {
  const char* base = std::getenv("KESTRO_TEST_PORT_BASE");
  // 17735 when the variable is unset or empty; a base of 20000 gives 20035.
  return (base && *base ? std::atoi(base) : 17700) + 35;
}

std::string contentTypeOf(const Connection::Answer& a) {
  const auto at = a.headers.find("content-type: ");
  // When this is the last header there is no line end after it; the count then becomes huge and
  // substr stops at the end of the string.
  return at == std::string::npos ? "" : a.headers.substr(at + 14, a.headers.find("\r\n", at) - at - 14);
}

class ServeProtocol : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<Server>(testPort()); }
  static void TearDownTestSuite() { server_.reset(); }
  // One server process serves the whole suite, so a test must leave it able to answer the next
  // one.
  static std::unique_ptr<Server> server_;
};
std::unique_ptr<Server> ServeProtocol::server_;

TEST_F(ServeProtocol, RequestsWhoseBodyLengthIsUnclearAreRefusedAtOnce) {
  struct Case {
    const char* name;
    std::string request;
  };
  // Each request leaves open where the body ends. With lengths 5 and 40, for example, two readers
  // would disagree on where the next request starts. "+5" is refused even though exactly five
  // bytes follow.
  const std::vector<Case> cases = {
      {"negative Content-Length", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n"},
      {"Content-Length with a sign", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: +5\r\n\r\nabcde"},
      {"two different Content-Lengths",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 40\r\n\r\nabcde"},
      {"Content-Length beside Transfer-Encoding",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\nabcde"},
  };
  for (const Case& c : cases) {
    Connection conn(server_->port());
    ASSERT_TRUE(conn.connected()) << c.name;
    conn.send(c.request);
    const auto answer = conn.readAnswer();
    ASSERT_TRUE(answer) << c.name << ": no answer";
    EXPECT_EQ(answer->statusLine, "HTTP/1.1 400 Bad Request") << c.name;
    // With the body's end unknown, later bytes on this connection could not be told apart from a
    // new request, so it has to close.
    EXPECT_NE(answer->headers.find("connection: close"), std::string::npos) << c.name;
  }
}

TEST_F(ServeProtocol, AChunkedBodyIsReadAsABodyNotAsTheNextRequest) {
  // A complete request in itself. If the server skipped the body, it would answer this one next,
  // and the second answer below would be the stylesheet instead of the SVG.
  const std::string inner = "GET /assets/shared.css HTTP/1.1\r\nHost: x\r\n\r\n";
  char size[16];
  // Chunk sizes are written in hexadecimal: the 44 bytes of inner become "2c".
  std::snprintf(size, sizeof size, "%zx", inner.size());
  Connection conn(server_->port());
  conn.send("POST /messenger/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) +
            "\r\n" + inner + "\r\n0\r\n\r\n");
  const auto first = conn.readAnswer();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(contentTypeOf(*first), "text/html");
  // The same connection goes on with the next real request; the body's text was never one.
  conn.send("GET /assets/favicon.svg HTTP/1.1\r\nHost: x\r\n\r\n");
  const auto second = conn.readAnswer();
  ASSERT_TRUE(second);
  EXPECT_EQ(contentTypeOf(*second), "image/svg+xml");
}

TEST_F(ServeProtocol, ManyConnectionsShareABoundedSetOfThreads) {
  // The worker pool is made when the server starts accepting, which may come just after its
  // "listening" line; one answered request means the pool is there before it is counted.
  {
    Connection warm(server_->port());
    warm.send("GET /messenger/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(warm.readAnswer(3000ms));
  }
  const int before = server_->threads();
  {
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < 200; ++i) {
      idle.push_back(std::make_unique<Connection>(server_->port()));
      ASSERT_TRUE(idle.back()->connected());
    }
    // Gives the server time to accept the connections and start any threads for them; counting at
    // once could miss the growth.
    std::this_thread::sleep_for(300ms);
    // Allows two extra threads. One thread per connection would add about 200.
    EXPECT_LE(server_->threads(), before + 2) << "threads grew with idle connections";
  }
  // Once the idle clients have gone, a new one is answered at once.
  Connection conn(server_->port());
  conn.send("GET /messenger/ HTTP/1.1\r\nHost: x\r\n\r\n");
  const auto answer = conn.readAnswer(3000ms);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->statusLine, "HTTP/1.1 200 OK");
  EXPECT_LE(server_->threads(), before + 2);
}

}  // namespace
