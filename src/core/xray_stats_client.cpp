/*
 * Makes a gRPC call as an HTTP/2 POST through a libcurl handle that lives as long as the client,
 * and turns the outcome into totals or an error text. The constructor sets the options that stay
 * the same; query() sets the URL, time limit, buffers and connection choice for each attempt.
 * Callbacks collect the body and the gRPC status, and the body is parsed only after curl's result,
 * the HTTP status and the gRPC status have passed, in that order. The index of the service that
 * answered is kept for the next query.
 */
#include "core/xray_stats_client.hpp"

#include <cctype>
#include <optional>

#include <curl/curl.h>

#include "core/config_constants.hpp"
#include "core/xray_stats_reply.hpp"
#include "platform/capped_body.hpp"

namespace vorna::core {

namespace {

// A reply of the four counters is under 300 bytes; a thousand users' counters still fit.
constexpr std::size_t reply_cap = 1024 * 1024;
constexpr long grpc_unimplemented = 12;

// What the headers and trailers said of the call.
struct CallStatus {
  // Empty when no grpc-status line came, -1 when one came that could not be read; query() words
  // the two differently.
  std::optional<long> code;
  std::string message;
};

// `name` must be in lower case, as only the line's letters are lowered: "Grpc-Status: 0" matches
// "grpc-status". Asking for the colon right after the name keeps out longer names such as
// "grpc-status-details-bin".
bool starts_with_name(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  return true;
}

// Call it only after starts_with_name matched: the 1 added is for the colon, and substr throws
// when asked to start past the end.
std::string_view header_value(std::string_view line, std::string_view name) {
  auto value = line.substr(name.size() + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  return value;
}

// libcurl's header callback; it sees the trailers too. Never throws: curl is C.
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* target) noexcept {
  auto& status = *static_cast<CallStatus*>(target);
  std::string_view line(data, size * count);
  if (starts_with_name(line, "grpc-status")) {
    long code = 0;
    auto value = header_value(line, "grpc-status");
    bool digits = !value.empty() && value.size() <= 4;
    for (char c : value) {
      if (c < '0' || c > '9') digits = false;
      else code = code * 10 + (c - '0');
    }
    // -1 is neither 0 nor grpc_unimplemented, so query() reports an unreadable status as a failure
    // and does not go on to the next service.
    status.code = digits ? std::optional<long>(code) : std::optional<long>(-1);
  } else if (starts_with_name(line, "grpc-message")) {
    auto value = header_value(line, "grpc-message");
    try {
      // assign may allocate and throw, and an exception leaving this noexcept function would end
      // the program. The text only adds detail to an error, so it is given up instead.
      status.message.assign(value.substr(0, 200));
    } catch (...) {
      status.message.clear();
    }
  }
  // libcurl aborts the transfer when a callback reports fewer bytes than it was given, so lines of
  // no interest count as taken too.
  return size * count;
}

// Failures of a connection kept from an earlier query that the core has since closed.
bool stale_connection(CURLcode code) {
  return code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING || code == CURLE_HTTP2 ||
         code == CURLE_HTTP2_STREAM;
}

}  // namespace

// libcurl keeps plain pointers to the header list and the request bytes, so both live here beside
// the handle and must stay unchanged while it is in use.
struct XrayStatsClient::Curl {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy{curl_easy_init(), &curl_easy_cleanup};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers{nullptr, &curl_slist_free_all};
  std::string request = query_stats_request();
};

XrayStatsClient::XrayStatsClient() : curl_(std::make_unique<Curl>()) {
  if (!curl_->easy) return;
  curl_slist* list = nullptr;
  // gRPC over HTTP/2 requires "TE: trailers". A name with nothing after its colon tells libcurl to
  // leave out a header it might add by itself.
  for (const char* header : {"Content-Type: application/grpc", "TE: trailers", "Expect:", "Accept:"}) {
    auto* longer = curl_slist_append(list, header);
    // A failed append leaves the old list as it was, so it is freed here. Dropping the handle
    // makes query() report the failure instead of sending a request without its headers.
    if (!longer) {
      curl_slist_free_all(list);
      curl_->easy.reset();
      return;
    }
    list = longer;
  }
  curl_->headers.reset(list);
  CURL* easy = curl_->easy.get();
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE));
  // "*" matches every host, so proxy variables in the environment cannot divert the loopback call.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  // Keeps libcurl from using signals for its timeouts, which does not go with several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, curl_->headers.get());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, curl_->request.data());
  // The request holds zero bytes, so without a size libcurl would measure it as a C string and
  // stop at the first.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(curl_->request.size()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &platform::append_capped_body);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &read_header);
}

XrayStatsClient::~XrayStatsClient() = default;

std::expected<model::TrafficStats, std::string> XrayStatsClient::query(std::uint16_t port,
                                                                       std::chrono::milliseconds limit) {
  // Held for the whole exchange, since a curl handle may be used by one thread at a time and
  // service_ is shared as well.
  std::lock_guard lock(mutex_);
  CURL* easy = curl_->easy.get();
  if (!easy) return std::unexpected(std::string("cannot create an HTTP client"));
  try {
    std::string last_error;
    auto count = std::size(xray_stats_services);
    // Each service name once, the last one that answered first. After an answer of
    // "unimplemented" the next name goes on a new connection: libcurl 7.88 fails the next
    // stream of a connection on which the service ended a stream with headers alone.
    bool fresh = false;
    for (std::size_t tried = 0; tried < count; ++tried) {
      // Starts at the remembered name and wraps around: with two names and service_ at 1, the
      // order is 1, then 0.
      auto service = (service_ + tried) % count;
      auto url = "http://" + std::string(loopback_address) + ":" + std::to_string(port) + "/" +
                 std::string(xray_stats_services[service]) + "/QueryStats";
      platform::CappedBody body{.bytes = {}, .cap = reply_cap, .over_cap = false};
      CallStatus status;
      char error_text[CURL_ERROR_SIZE] = {};
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, &status);
      curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
      auto code = curl_easy_perform(easy);
      if (code != CURLE_OK && stale_connection(code)) {
        // The kept connection was closed by the core meanwhile (a restart): once more, anew.
        body.bytes.clear();
        // Whatever the failed attempt left must go, or its bytes and status would mix with those
        // of the second reply.
        body.over_cap = false;
        status = CallStatus{};
        error_text[0] = '\0';
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        code = curl_easy_perform(easy);
      }
      // error_text ends with this pass while the handle lives on, so its address is taken back
      // before any way out.
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
      if (code != CURLE_OK) {
        if (body.over_cap) return std::unexpected(std::string("the statistics service's reply is too large"));
        return std::unexpected(std::string(error_text[0] != '\0' ? error_text : curl_easy_strerror(code)));
      }
      long http_status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &http_status);
      // gRPC reports its own errors under HTTP 200, so another status means that something other
      // than the gRPC method answered.
      if (http_status != 200) return std::unexpected("the statistics service answered HTTP " + std::to_string(http_status));
      if (!status.code) return std::unexpected(std::string("the statistics service answered no gRPC status"));
      if (*status.code == grpc_unimplemented) {
        // service_ stays as it was. When no name is known to the core, the error tells of the last
        // one tried.
        last_error = "the core has no " + std::string(xray_stats_services[service]);
        fresh = true;
        continue;
      }
      if (*status.code != 0) {
        return std::unexpected("the statistics service answered gRPC status " + std::to_string(*status.code) +
                               (status.message.empty() ? "" : ": " + status.message));
      }
      // Remembered before parsing: status 0 shows that the name is right, even if the message then
      // turns out malformed.
      service_ = service;
      return parse_query_stats_reply(body.bytes);
    }
    return std::unexpected(last_error);
  } catch (const std::exception& error) {  // memory ran out building a text
    return std::unexpected(std::string("the statistics query failed: ") + error.what());
  }
}

}  // namespace vorna::core
