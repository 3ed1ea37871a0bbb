#include "core/traffic_stats.hpp"

#include <array>
#include <memory>
#include <optional>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "platform/capped_body.hpp"

namespace vorna::core {

namespace {

// The events of a /connections body, of which only the four counters of the top-level object
// are kept; the last of a repeated key counts, as in a parsed object.
class ConnectionsTotals final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return value(std::nullopt); }
  bool boolean(bool) override { return value(std::nullopt); }
  bool number_integer(number_integer_t number) override {
    return value(number >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(number)) : std::nullopt);
  }
  bool number_unsigned(number_unsigned_t number) override { return value(number); }
  bool number_float(number_float_t, const string_t&) override { return value(std::nullopt); }
  bool string(string_t&) override { return value(std::nullopt); }
  bool binary(binary_t&) override { return value(std::nullopt); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) top_object_ = true;
    return open();
  }
  bool key(string_t& name) override {
    if (depth_ == 1) key_ = counter_index(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  model::TrafficStats totals() const {
    if (!top_object_) return {};
    return {counters_[0].value_or(counters_[1].value_or(0)), counters_[2].value_or(counters_[3].value_or(0))};
  }

 private:
  static constexpr std::array<std::string_view, 4> names{"uploadTotal", "upload_total", "downloadTotal",
                                                         "download_total"};

  static std::optional<std::size_t> counter_index(std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (name == names[i]) return i;
    return std::nullopt;
  }

  bool value(std::optional<std::uint64_t> number) {
    if (depth_ == 1 && key_) counters_[*key_] = number;
    key_.reset();
    return true;
  }
  bool open() {
    value(std::nullopt);  // an object or array under a counter's key is no counter
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool top_object_ = false;
  std::optional<std::size_t> key_;
  std::array<std::optional<std::uint64_t>, 4> counters_{};
};

}  // namespace

std::expected<model::TrafficStats, std::string> parse_singbox_connections(std::string_view body) {
  ConnectionsTotals events;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(body, &events, nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception&) {  // out of memory inside a long text
    parsed = false;
  }
  if (!parsed) return std::unexpected(std::string("the control interface answered no JSON"));
  return events.totals();
}

std::expected<std::string, FetchFailure> fetch_without_proxy(const std::string& url, std::chrono::milliseconds limit,
                                                             std::string_view bearer, std::size_t cap) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(FetchFailure{"cannot create an HTTP client"});
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  if (!bearer.empty()) {
    const std::string authorization = "Authorization: Bearer " + std::string(bearer);
    headers.reset(curl_slist_append(nullptr, authorization.c_str()));
    if (!headers) return std::unexpected(FetchFailure{"cannot create an HTTP client"});
  }
  platform::CappedBody body{.bytes = {}, .cap = cap, .over_cap = false};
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
  if (headers) curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  auto code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    std::string text = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return std::unexpected(FetchFailure{std::move(text), body.over_cap});
  }
  return std::move(body.bytes);
}

}  // namespace vorna::core
