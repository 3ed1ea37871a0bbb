#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/device_info.hpp"
#include "model/server.hpp"
#include "model/subscription.hpp"
#include "proxy/subscription/http_get.hpp"
#include "runtime/runtime.hpp"

namespace vorna::proxy::subscription {

struct FetchedSubscription {
  model::Subscription subscription;  // new id, chosen name, url as passed, server ids, updated_at
  std::vector<model::Server> servers;  // each with subscription_id = subscription.id
  // The body held no bytes or only white space: the provider's way of emptying a list, where
  // a body that yields no server may be anything but a list (a login page, bytes in an
  // encoding nobody asked for).
  bool blank_body = false;
};

using FetchResult = std::expected<FetchedSubscription, std::string>;

// Downloads `url` and reads its body into a new subscription. With `hwid_enabled` the device
// information is collected afresh and sent as x-hwid, x-device-os, x-ver-os, x-device-model.
// A failure carries the HTTP client's message ("builder error ...", "error sending request
// ...", "error following redirect ...", "request or response body error ..."). The transfer
// runs on `blocking` (the runtime's pool for calls that hold their thread, up to 15 s here);
// the task resumes on its own executor. Logs one info line (name and server count) on
// success, nothing else; changes no shared state.
runtime::Task<FetchResult> fetch_subscription(runtime::Executor blocking, std::string url,
                                              std::optional<std::string> name, bool hwid_enabled);

// The same on the calling thread, with the device information given (nothing: no device
// headers) and the client's options open.
FetchResult fetch_subscription_blocking(std::string_view url, const std::optional<std::string>& name,
                                        const std::optional<model::DeviceInfo>& device,
                                        const HttpGetOptions& options = {});

// The four device headers in their order.
std::vector<HttpHeader> device_headers(const model::DeviceInfo& device);

}  // namespace vorna::proxy::subscription
