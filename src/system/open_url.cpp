#include "system/open_url.hpp"

#include <memory>

#include <curl/curl.h>
#include <gio/gio.h>

namespace vorna::system {

std::expected<void, std::string> check_web_url(std::string_view url) {
  // The scheme is read off the text itself: curl would guess one for "example.com".
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return std::unexpected(std::string(unsupported_scheme_message));
  std::string scheme(url.substr(0, colon));
  for (auto& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme != "http" && scheme != "https") return std::unexpected(std::string(unsupported_scheme_message));

  std::unique_ptr<CURLU, void (*)(CURLU*)> handle(curl_url(), curl_url_cleanup);
  if (!handle) return std::unexpected(std::string("out of memory"));
  std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return std::unexpected("Invalid URL: " + text);
  char* host = nullptr;
  bool has_host = curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr && *host != '\0';
  curl_free(host);
  if (!has_host) return std::unexpected("Invalid URL: " + text);
  return {};
}

std::expected<void, std::string> open_url(const std::string& url) {
  if (auto checked = check_web_url(url); !checked) return checked;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "the URL could not be opened";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace vorna::system
