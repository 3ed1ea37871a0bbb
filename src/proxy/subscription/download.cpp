#include "proxy/subscription/download.hpp"

#include <chrono>

#include "log/log.hpp"
#include "model/clock.hpp"
#include "model/white_space.hpp"
#include "proxy/subscription/charset.hpp"
#include "proxy/subscription/content.hpp"
#include "proxy/subscription/naming.hpp"
#include "proxy/text/ascii.hpp"
#include "proxy/uuid.hpp"

namespace vorna::proxy::subscription {
namespace {

std::optional<std::string_view> first_header(const std::vector<HttpHeader>& headers, std::string_view lower_name) {
  for (const auto& header : headers) {
    if (text::equals_ascii_lower(header.name, lower_name)) return header.value;
  }
  return std::nullopt;
}

}  // namespace

std::vector<HttpHeader> device_headers(const model::DeviceInfo& device) {
  return {
      {"x-hwid", device.hwid},
      {"x-device-os", device.platform},
      {"x-ver-os", device.os_version},
      {"x-device-model", device.model},
  };
}

FetchResult fetch_subscription_blocking(std::string_view url, const std::optional<std::string>& name,
                                        const std::optional<model::DeviceInfo>& device,
                                        const HttpGetOptions& options) {
  std::vector<HttpHeader> request_headers;
  if (device) request_headers = device_headers(*device);
  auto reply = http_get(url, request_headers, options);
  if (!reply) return std::unexpected(std::move(reply.error()));
  // An error page is no list: read as one, a panel's 502 or 404 would empty the subscription.
  if (reply->status < 200 || reply->status > 299) {
    return std::unexpected(fetch_error_message(FetchErrorKind::body, reply->url,
                                               "the server answered with status " + std::to_string(reply->status)));
  }

  std::optional<std::string> hint = subscription_name_from_headers(reply->headers);
  std::string text = decode_body(reply->body, first_header(reply->headers, "content-type"));
  reply->body = std::string();  // the raw bytes are no longer needed

  auto servers = parse_subscription_content(text);
  if (!servers) {
    return std::unexpected(fetch_error_message(FetchErrorKind::body, reply->url,
                                               "the subscription lists more than " +
                                                   std::to_string(servers.error().limit) + " servers"));
  }
  FetchedSubscription result;
  result.blank_body = model::trim_white_space(text).empty();
  result.subscription.id = new_uuid_v4();
  result.servers = std::move(*servers);
  result.subscription.name = choose_subscription_name(name, hint, url);
  result.subscription.url = std::string(url);
  result.subscription.servers.reserve(result.servers.size());
  for (auto& server : result.servers) {
    server.subscription_id = result.subscription.id;
    result.subscription.servers.push_back(server.id);
  }
  result.subscription.updated_at = model::unix_seconds_now();

  log::target("vorna::proxy::subscription")
      ->info("Fetched subscription '{}': {} servers", result.subscription.name, result.servers.size());
  return result;
}

runtime::Task<FetchResult> fetch_subscription(runtime::Executor blocking, std::string url,
                                              std::optional<std::string> name, bool hwid_enabled) {
  // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
  auto work = [url = std::move(url), name = std::move(name), hwid_enabled] {
    std::optional<model::DeviceInfo> device;
    if (hwid_enabled) device = model::collect_device_info();
    return fetch_subscription_blocking(url, name, device);
  };
  FetchResult result = co_await runtime::run_blocking(blocking, std::move(work));
  co_return result;
}

}  // namespace vorna::proxy::subscription
