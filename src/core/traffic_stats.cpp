#include "core/traffic_stats.hpp"

#include <array>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "core/config_constants.hpp"
#include "json/utf8.hpp"

namespace vorna::core {

namespace {

std::uint64_t non_negative_integer(const nlohmann::json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return 0;
}

bool has_non_negative_integer(const nlohmann::json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  return it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0);
}

std::uint64_t first_counter(const nlohmann::json& object, std::string_view preferred, std::string_view fallback) {
  if (has_non_negative_integer(object, preferred)) return non_negative_integer(object, preferred);
  return non_negative_integer(object, fallback);
}

std::uint64_t counter_value(const nlohmann::json& value) {
  if (value.is_string()) return parse_counter_text(value.get_ref<const std::string&>()).value_or(0);
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return 0;
}

enum class Direction { none, up, down };

// "inbound>>>socks-in>>>traffic>>>uplink" and the like: the direction when the counter is
// one of the user-facing inbounds'.
Direction user_inbound_direction(std::string_view name) {
  constexpr std::string_view separator = ">>>";
  std::array<std::string_view, 4> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto at = name.find(separator);
    if (i + 1 == parts.size()) {
      if (at != std::string_view::npos) return Direction::none;
      parts[i] = name;
      break;
    }
    if (at == std::string_view::npos) return Direction::none;
    parts[i] = name.substr(0, at);
    name.remove_prefix(at + separator.size());
  }
  if (parts[0] != "inbound" || parts[2] != "traffic") return Direction::none;
  if (parts[1] != socks_inbound_tag && parts[1] != http_inbound_tag) return Direction::none;
  if (parts[3] == "uplink") return Direction::up;
  if (parts[3] == "downlink") return Direction::down;
  return Direction::none;
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  constexpr std::size_t cap = 16 * 1024 * 1024;
  auto* body = static_cast<std::string*>(user);
  std::size_t bytes = size * count;
  if (body->size() + bytes > cap) return 0;  // ends the transfer with a write error
  try {
    body->append(data, bytes);
  } catch (...) {
    return 0;
  }
  return bytes;
}

}  // namespace

std::expected<model::TrafficStats, std::string> parse_singbox_connections(std::string_view body) {
  auto document = nlohmann::json::parse(body, nullptr, false);
  if (document.is_discarded()) return std::unexpected(std::string("the control interface answered no JSON"));
  if (!document.is_object()) return model::TrafficStats{};
  return model::TrafficStats{first_counter(document, "uploadTotal", "upload_total"),
                             first_counter(document, "downloadTotal", "download_total")};
}

std::optional<std::uint64_t> parse_counter_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

model::TrafficStats parse_xray_stats(std::string_view output) {
  auto document = nlohmann::json::parse(json::to_valid_utf8(output), nullptr, false);
  model::TrafficStats totals;
  if (!document.is_object()) return totals;
  auto stat = document.find("stat");
  if (stat == document.end() || !stat->is_array()) return totals;
  for (const auto& element : *stat) {
    if (!element.is_object()) continue;
    auto name = element.find("name");
    if (name == element.end() || !name->is_string()) continue;
    auto direction = user_inbound_direction(name->get_ref<const std::string&>());
    if (direction == Direction::none) continue;
    auto value_it = element.find("value");
    std::uint64_t value = value_it == element.end() ? 0 : counter_value(*value_it);
    (direction == Direction::up ? totals.upload : totals.download) += value;
  }
  return totals;
}

std::expected<std::string, std::string> fetch_without_proxy(const std::string& url, std::chrono::milliseconds limit) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("cannot create an HTTP client"));
  std::string body;
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  auto code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    std::string text = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return std::unexpected(text);
  }
  return body;
}

}  // namespace vorna::core
