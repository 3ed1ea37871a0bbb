#include "proxy/subscription/http_get.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>

#include "model/device_info.hpp"
#include "proxy/subscription/request_url.hpp"

namespace vorna::proxy::subscription {
namespace {

struct EasyCloser {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListCloser {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks learn while the transfer runs. The callbacks never throw: curl is C.
struct Transfer {
  std::string body;
  std::size_t max_body_bytes = 0;
  bool body_too_large = false;
  int last_status = 0;
  long finished_header_blocks = 0;  // complete non-1xx header blocks, one per response
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  if (transfer->body.size() + bytes > transfer->max_body_bytes) {
    transfer->body_too_large = true;
    return 0;  // curl stops with CURLE_WRITE_ERROR
  }
  try {
    transfer->body.append(data, bytes);
  } catch (...) {
    return 0;
  }
  return bytes;
}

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

std::optional<std::string> effective_url(CURL* handle) {
  char* url = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) return std::nullopt;
  return std::string(url);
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

}  // namespace

std::string fetch_error_message(FetchErrorKind kind, const std::optional<std::string>& url, std::string_view cause) {
  static constexpr std::array kind_texts{
      std::string_view("builder error"),
      std::string_view("error sending request"),
      std::string_view("error following redirect"),
      std::string_view("request or response body error"),
  };
  std::string message(kind_texts[static_cast<std::size_t>(kind)]);
  if (url) message += " for url (" + *url + ")";
  if (!cause.empty()) {
    message += ": ";
    message += cause;
  }
  return message;
}

std::expected<HttpReply, std::string> http_get(std::string_view url, std::span<const HttpHeader> extra_headers,
                                               const HttpGetOptions& options) {
  auto parsed = parse_request_url(url);
  if (!parsed) return std::unexpected(fetch_error_message(FetchErrorKind::builder, parsed.error().url, parsed.error().cause));
  const std::string& target = parsed->text;
  auto builder_error = [&](std::string_view cause) {
    return std::unexpected(fetch_error_message(FetchErrorKind::builder, target, cause));
  };

  std::unique_ptr<curl_slist, ListCloser> header_list;
  for (const auto& header : extra_headers) {
    if (!is_valid_header_name(header.name)) return builder_error("invalid header name");
    if (!is_valid_header_value(header.value)) return builder_error("invalid value for header " + header.name);
    // "name;" is curl's way of sending a header with an empty value.
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    curl_slist* extended = curl_slist_append(header_list.get(), line.c_str());
    if (extended == nullptr) return builder_error("out of memory");
    static_cast<void>(header_list.release());
    header_list.reset(extended);
  }

  std::unique_ptr<CURL, EasyCloser> handle(curl_easy_init());
  if (!handle) return builder_error("the HTTP client could not be created");
  CURL* h = handle.get();
  Transfer transfer;
  transfer.max_body_bytes = options.max_body_bytes;
  std::array<char, CURL_ERROR_SIZE> error_text{};
  std::string user_agent(model::user_agent_text);

  bool configured = set(h, CURLOPT_ERRORBUFFER, error_text.data()) && set(h, CURLOPT_NOSIGNAL, 1L) &&
                    set(h, CURLOPT_URL, target.c_str()) && set(h, CURLOPT_HTTPGET, 1L) &&
                    set(h, CURLOPT_PROTOCOLS_STR, "http,https") && set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
                    set(h, CURLOPT_FOLLOWLOCATION, 1L) && set(h, CURLOPT_MAXREDIRS, options.max_redirects) &&
                    set(h, CURLOPT_USERAGENT, user_agent.c_str()) &&
                    set(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count())) &&
                    set(h, CURLOPT_SSL_VERIFYPEER, 1L) && set(h, CURLOPT_SSL_VERIFYHOST, 2L) &&
                    set(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
                    set(h, CURLOPT_HTTPHEADER, header_list.get()) &&
                    set(h, CURLOPT_WRITEFUNCTION, &on_body) && set(h, CURLOPT_WRITEDATA, &transfer) &&
                    set(h, CURLOPT_HEADERFUNCTION, &on_header) && set(h, CURLOPT_HEADERDATA, &transfer);
  if (configured && options.proxy) configured = set(h, CURLOPT_PROXY, options.proxy->c_str());
  if (configured && options.ca_file) configured = set(h, CURLOPT_CAINFO, options.ca_file->c_str());
  if (!configured) return builder_error("the HTTP client could not be set up");

  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    std::optional<std::string> failed_url = effective_url(h);
    if (!failed_url) failed_url = target;
    std::string cause = error_text[0] != '\0' ? std::string(error_text.data()) : curl_easy_strerror(code);
    long redirects = 0;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
    FetchErrorKind kind = FetchErrorKind::request;
    if (transfer.body_too_large) {
      kind = FetchErrorKind::body;
      cause = "the body is larger than " + std::to_string(options.max_body_bytes) + " bytes";
    } else if (code == CURLE_TOO_MANY_REDIRECTS ||
               (transfer.last_status >= 300 && transfer.last_status < 400 &&
                (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT))) {
      // Also a redirect whose Location has another scheme or does not parse.
      kind = FetchErrorKind::redirect;
    } else if (transfer.finished_header_blocks > redirects) {
      kind = FetchErrorKind::body;  // the final response had begun
    }
    return std::unexpected(fetch_error_message(kind, failed_url, cause));
  }

  HttpReply reply;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.headers = final_response_headers(h);
  reply.body = std::move(transfer.body);
  return reply;
}

}  // namespace vorna::proxy::subscription
