#include "proxy/subscription/http_get.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include "model/device_info.hpp"
#include "platform/capped_body.hpp"
#include "platform/desktop_proxy.hpp"
#include "proxy/subscription/request_url.hpp"
#include "proxy/text/url.hpp"

namespace vorna::proxy::subscription {
namespace {

struct EasyCloser {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListCloser {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks learn while one response arrives. The callbacks never throw: curl is C.
struct Transfer {
  platform::CappedBody body;
  int last_status = 0;
  long finished_header_blocks = 0;  // complete non-1xx header blocks
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    std::size_t blank = line.find(' ');
    transfer->last_status = 0;
    if (blank != std::string_view::npos && blank + 3 < line.size()) {
      int status = 0;
      for (char c : line.substr(blank + 1, 3)) status = c >= '0' && c <= '9' ? status * 10 + (c - '0') : -1000;
      transfer->last_status = std::max(status, 0);
    }
  } else if (line == "\r\n" || line == "\n") {
    if (transfer->last_status >= 200 || transfer->last_status == 0) ++transfer->finished_header_blocks;
  }
  return size * count;
}

// Header values go on the wire as they are: a control character would split or corrupt the
// request, so such a value is refused (tab excepted).
bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool is_valid_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::vector<HttpHeader> final_response_headers(CURL* handle) {
  std::vector<HttpHeader> headers;
  curl_header* previous = nullptr;
  // Request -1 is the last one of the redirect chain.
  while (curl_header* header = curl_easy_nextheader(handle, CURLH_HEADER, -1, previous)) {
    headers.push_back({header->name, header->value});
    previous = header;
  }
  return headers;
}

template <class T>
bool set(CURL* handle, CURLoption option, T value) {
  return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

// The proxy of one request, asked afresh for every URL of the chain: the desktop's
// exceptions (ignore-hosts, a PAC script) name hosts. A proxy variable of the environment
// wins, as libcurl reads it; a direct answer is set as "" so that no variable applies.
std::expected<void, std::string> set_proxy(CURL* handle, const RequestUrl& url, const HttpGetOptions& options) {
  if (options.proxy) return {};  // fixed for the whole chain when the handle was set up
  auto choice = platform::proxy_for_url(url.text, url.scheme, url.host);
  if (!choice) return std::unexpected(std::move(choice.error()));
  bool done = false;
  switch (choice->kind) {
    case platform::ProxyChoice::Kind::environment:
      done = set(handle, CURLOPT_PROXY, static_cast<const char*>(nullptr));
      break;
    case platform::ProxyChoice::Kind::direct:
      done = set(handle, CURLOPT_PROXY, "");
      break;
    case platform::ProxyChoice::Kind::proxy:
      done = set(handle, CURLOPT_PROXY, choice->uri.c_str());
      break;
  }
  if (!done) return std::unexpected(std::string("the proxy could not be set"));
  return {};
}

}  // namespace

std::string fetch_error_message(FetchErrorKind kind, const std::optional<std::string>& url, std::string_view cause) {
  static constexpr std::array kind_texts{
      std::string_view("builder error"),
      std::string_view("error sending request"),
      std::string_view("error following redirect"),
      std::string_view("request or response body error"),
  };
  std::string message(kind_texts[static_cast<std::size_t>(kind)]);
  // Messages reach the page and the log: the URL's credentials and tokens stay out.
  if (url) message += " for url (" + text::credential_free_url(*url) + ")";
  if (!cause.empty()) {
    message += ": ";
    message += cause;
  }
  return message;
}

namespace {

std::unique_ptr<curl_slist, ListCloser> header_slist(std::span<const HttpHeader> headers) {
  std::unique_ptr<curl_slist, ListCloser> list;
  for (const auto& header : headers) {
    // "name;" is curl's way of sending a header with an empty value.
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (extended == nullptr) return nullptr;
    static_cast<void>(list.release());
    list.reset(extended);
  }
  return list;
}

std::optional<std::string> redirect_location(CURL* handle) {
  char* location = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr) return std::nullopt;
  return std::string(location);
}

bool has_location_header(CURL* handle) {
  curl_header* header = nullptr;
  return curl_easy_header(handle, "Location", 0, CURLH_HEADER, -1, &header) == CURLHE_OK;
}

}  // namespace

std::expected<HttpReply, std::string> http_get(std::string_view url, std::span<const HttpHeader> extra_headers,
                                               const HttpGetOptions& options) {
  auto parsed = parse_request_url(url);
  if (!parsed) return std::unexpected(fetch_error_message(FetchErrorKind::builder, parsed.error().url, parsed.error().cause));
  const RequestUrl origin = *parsed;
  auto builder_error = [&](std::string_view cause) {
    return std::unexpected(fetch_error_message(FetchErrorKind::builder, origin.text, cause));
  };

  for (const auto& header : extra_headers) {
    if (!is_valid_header_name(header.name)) return builder_error("invalid header name");
    if (!is_valid_header_value(header.value)) return builder_error("invalid value for header " + header.name);
  }
  // The extra headers (the device information) go to the origin the user added and nowhere
  // else: curl would resend them to every host it follows, so redirects are followed here.
  std::unique_ptr<curl_slist, ListCloser> origin_headers = header_slist(extra_headers);
  if (!extra_headers.empty() && !origin_headers) return builder_error("out of memory");

  std::unique_ptr<CURL, EasyCloser> handle(curl_easy_init());
  if (!handle) return builder_error("the HTTP client could not be created");
  CURL* h = handle.get();
  Transfer transfer;
  std::array<char, CURL_ERROR_SIZE> error_text{};
  std::string user_agent(model::user_agent_text);

  bool configured = set(h, CURLOPT_ERRORBUFFER, error_text.data()) && set(h, CURLOPT_NOSIGNAL, 1L) &&
                    set(h, CURLOPT_HTTPGET, 1L) && set(h, CURLOPT_PROTOCOLS_STR, "http,https") &&
                    set(h, CURLOPT_FOLLOWLOCATION, 0L) && set(h, CURLOPT_USERAGENT, user_agent.c_str()) &&
                    set(h, CURLOPT_SSL_VERIFYPEER, 1L) && set(h, CURLOPT_SSL_VERIFYHOST, 2L) &&
                    set(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
                    set(h, CURLOPT_WRITEFUNCTION, &platform::append_capped_body) &&
                    set(h, CURLOPT_WRITEDATA, &transfer.body) && set(h, CURLOPT_HEADERFUNCTION, &on_header) &&
                    set(h, CURLOPT_HEADERDATA, &transfer);
  if (configured && options.proxy) configured = set(h, CURLOPT_PROXY, options.proxy->c_str());
  if (configured && options.ca_file) configured = set(h, CURLOPT_CAINFO, options.ca_file->c_str());
  if (!configured) return builder_error("the HTTP client could not be set up");

  // One time limit and one redirect budget for the whole chain.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + options.timeout;
  RequestUrl current = origin;
  for (long redirects = 0;; ++redirects) {
    transfer = Transfer{};
    transfer.body.cap = options.max_body_bytes;
    error_text[0] = '\0';
    // Before the time left is read: a PAC script's time counts against the limit.
    if (auto proxied = set_proxy(h, current, options); !proxied)
      return std::unexpected(fetch_error_message(FetchErrorKind::request, current.text, proxied.error()));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::unexpected(fetch_error_message(FetchErrorKind::request, current.text, "operation timed out"));
    curl_slist* headers = current.same_origin(origin) ? origin_headers.get() : nullptr;
    if (!set(h, CURLOPT_URL, current.text.c_str()) || !set(h, CURLOPT_HTTPHEADER, headers) ||
        !set(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left))) {
      return builder_error("the HTTP client could not be set up");
    }

    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
      std::string cause = error_text[0] != '\0' ? std::string(error_text.data()) : curl_easy_strerror(code);
      FetchErrorKind kind = FetchErrorKind::request;
      if (transfer.body.over_cap) {
        kind = FetchErrorKind::body;
        cause = "the body is larger than " + std::to_string(options.max_body_bytes) + " bytes";
      } else if (transfer.finished_header_blocks > 0) {
        kind = FetchErrorKind::body;  // the response had begun
      }
      return std::unexpected(fetch_error_message(kind, current.text, cause));
    }

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const bool redirect = status >= 300 && status < 400 && has_location_header(h);
    if (!redirect) {
      HttpReply reply;
      reply.status = status;
      reply.url = current.text;
      reply.headers = final_response_headers(h);
      reply.body = std::move(transfer.body.bytes);
      return reply;
    }

    auto redirect_error = [&](std::string_view cause) {
      return std::unexpected(fetch_error_message(FetchErrorKind::redirect, current.text, cause));
    };
    if (redirects == options.max_redirects)
      return redirect_error("Maximum (" + std::to_string(options.max_redirects) + ") redirects followed");
    std::optional<std::string> location = redirect_location(h);
    if (!location) return redirect_error("the redirect location is not a URL");
    auto next = parse_request_url(*location);
    if (!next) return redirect_error(next.error().cause);
    // What went encrypted must not be asked for in clear, with whatever the URL carries.
    if (current.scheme == "https" && next->scheme == "http") return redirect_error("refusing a redirect from https to http");
    current = std::move(*next);
  }
}

}  // namespace vorna::proxy::subscription
