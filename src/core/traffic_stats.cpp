#include "core/traffic_stats.hpp"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "core/xray_counters.hpp"
#include "json/document.hpp"
#include "json/utf8.hpp"
#include "model/integer.hpp"
#include "platform/capped_body.hpp"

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

}  // namespace

std::expected<model::TrafficStats, std::string> parse_singbox_connections(std::string_view body) {
  auto parsed = json::parse_document(body);
  if (!parsed) return std::unexpected(std::string("the control interface answered no JSON"));
  const nlohmann::json& document = *parsed;
  if (!document.is_object()) return model::TrafficStats{};
  return model::TrafficStats{first_counter(document, "uploadTotal", "upload_total"),
                             first_counter(document, "downloadTotal", "download_total")};
}

std::optional<std::uint64_t> parse_counter_text(std::string_view text) {
  auto value = model::parse_unsigned<std::uint64_t>(text);
  if (!value) return std::nullopt;
  return *value;
}

model::TrafficStats parse_xray_stats(std::string_view output) {
  auto parsed = json::parse_document(json::to_valid_utf8(output));
  model::TrafficStats totals;
  if (!parsed || !parsed->is_object()) return totals;
  const nlohmann::json& document = *parsed;
  auto stat = document.find("stat");
  if (stat == document.end() || !stat->is_array()) return totals;
  for (const auto& element : *stat) {
    if (!element.is_object()) continue;
    auto name = element.find("name");
    if (name == element.end() || !name->is_string()) continue;
    auto direction = user_inbound_direction(name->get_ref<const std::string&>());
    if (direction == CounterDirection::none) continue;
    auto value_it = element.find("value");
    std::uint64_t value = value_it == element.end() ? 0 : counter_value(*value_it);
    (direction == CounterDirection::up ? totals.upload : totals.download) += value;
  }
  return totals;
}

std::expected<std::string, std::string> fetch_without_proxy(const std::string& url, std::chrono::milliseconds limit) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("cannot create an HTTP client"));
  platform::CappedBody body{.bytes = {}, .cap = 16 * 1024 * 1024, .over_cap = false};
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &platform::append_capped_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  auto code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    std::string text = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return std::unexpected(text);
  }
  return std::move(body.bytes);
}

}  // namespace vorna::core
