#pragma once
// HTTPS GET requests for the updater, over libcurl. No proxy; redirects are followed over allowed
// protocols only; the system's trust store plus an optional extra CA file. A request gives up
// when it cannot connect in time or when its body stalls, never merely for being long.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestro::updater {

struct HttpOptions {
  std::string extraCaFile;                    // trusted besides the system's store; empty for none
  std::string userAgent;                      // sent as User-Agent
  const std::atomic<bool>* cancel = nullptr;  // set to abandon a running request
  long connectTimeoutSeconds = 30;            // TCP and TLS set-up together
  long stallSeconds = 60;                     // give up after this long without a body byte
};

struct HttpResult {
  long status = 0;
  std::uint64_t contentLength = 0;  // from a plain decimal Content-Length, else 0
};

// Called once the final response's head has arrived; returning false drops the body.
using HeadHandler = std::function<bool(const HttpResult& head)>;
using ChunkHandler = std::function<void(std::string_view chunk)>;

// GET `url` with the given Accept header over `protocols` (a libcurl protocol list such as
// "https" or "http,https"), handing over the body chunk by chunk as it arrives. Throws
// UpdateError with the transport's reason when the request cannot complete.
HttpResult httpGet(const std::string& url, const std::string& accept, const char* protocols,
                   const HttpOptions& options, const HeadHandler& onHead, const ChunkHandler& onChunk);

// Whether `value` is a plain unsigned decimal number that fits 64 bits; stores it in `out`.
bool parsePlainDecimal(std::string_view value, std::uint64_t& out);

}  // namespace kestro::updater
