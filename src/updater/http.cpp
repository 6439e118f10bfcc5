#include "updater/http.h"

#include <curl/curl.h>

#include <charconv>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>

#include "updater/error.h"
#include "util/text.h"

namespace kestro::updater {
namespace {

using util::equalsIgnoreCase;
using util::trim;

constexpr char kSystemCaDir[] = "/etc/ssl/certs";

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
  CURL* curl = nullptr;
  const HttpOptions* options = nullptr;
  const HeadHandler* onHead = nullptr;
  const ChunkHandler* onChunk = nullptr;
  HttpResult result;
  bool headSeen = false;
  bool keepBody = true;
  std::uint64_t pendingLength = 0;  // Content-Length of the response whose headers are arriving
  std::exception_ptr failure;       // raised by a handler; never let through libcurl's C frames
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    t.pendingLength = 0;  // a new response (after a redirect or an interim answer)
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    if (equalsIgnoreCase(trim(line.substr(0, colon)), "content-length")) {
      std::uint64_t n = 0;
      t.pendingLength = parsePlainDecimal(trim(line.substr(colon + 1)), n) ? n : 0;
    }
  }
  return size * count;
}

// Runs once per response, before its first body byte.
bool takeHead(Transfer& t) {
  if (t.headSeen) return t.keepBody;
  t.headSeen = true;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.result.status);
  t.result.contentLength = t.pendingLength;
  t.keepBody = *t.onHead ? (*t.onHead)(t.result) : true;
  return t.keepBody;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  try {
    if (!takeHead(t)) return CURL_WRITEFUNC_ERROR;
    if (n > 0 && *t.onChunk) (*t.onChunk)(std::string_view(data, n));
  } catch (...) {
    t.failure = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& t = *static_cast<Transfer*>(user);
  return t.options->cancel && t.options->cancel->load() ? 1 : 0;
}

}  // namespace

bool parsePlainDecimal(std::string_view value, std::uint64_t& out) {
  // from_chars takes no sign for an unsigned type and reports overflow; it must use every byte.
  std::uint64_t n = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, n);
  if (value.empty() || ec != std::errc() || ptr != end) return false;
  out = n;
  return true;
}

HttpResult httpGet(const std::string& url, const std::string& accept, const char* protocols,
                   const HttpOptions& options, const HeadHandler& onHead, const ChunkHandler& onChunk) {
  globalInit();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw UpdateError("the HTTP client could not start");
  const std::string acceptHeader = "Accept: " + accept;
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, acceptHeader.c_str()));

  Transfer t;
  t.curl = curl.get();
  t.options = &options;
  t.onHead = &onHead;
  t.onChunk = &onChunk;
  char errorText[CURL_ERROR_SIZE] = {0};

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
  // Less than one byte a second for the whole stall period ends the transfer.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.stallSeconds);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.extraCaFile.empty()) {
    // The extra CA file joins the system's certificate folder instead of replacing it.
    curl_easy_setopt(c, CURLOPT_CAINFO, options.extraCaFile.c_str());
    if (std::error_code ec; std::filesystem::is_directory(kSystemCaDir, ec))
      curl_easy_setopt(c, CURLOPT_CAPATH, kSystemCaDir);
  }
  if (!options.userAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.userAgent.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(c);
  if (t.failure) std::rethrow_exception(t.failure);
  // A body dropped on purpose (its head was refused) is not a transport failure.
  if (rc == CURLE_WRITE_ERROR && t.headSeen && !t.keepBody) return t.result;
  if (rc != CURLE_OK)
    throw UpdateError(errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(rc)));
  takeHead(t);  // an empty body never reached the body callback
  return t.result;
}

}  // namespace kestro::updater
