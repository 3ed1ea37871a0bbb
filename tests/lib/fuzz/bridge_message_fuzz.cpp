// The bridge's reading of what a page posts, over arbitrary bytes: the message itself, the
// access check, the plugin commands' argument readers and the reply envelope. Every accepted
// message gets exactly one reply, and every reply is a JSON envelope.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/bridge.hpp"
#include "lib/plugins.hpp"

namespace {

struct Harness {
  vorna::shell::WindowQueue queue{[] {}};
  vorna::shell::EventHub events{queue, [](const std::string& script) {
                                  if (!script.ends_with("));")) __builtin_trap();
                                }};
  vorna::shell::DeepLinks links;
  vorna::shell::BridgeHost host{
      queue, events, links,
      vorna::shell::BridgeOptions{[](vorna::commands::Invocation call) {
                                    // A stand-in for the dispatcher: reads one argument the way it would.
                                    const auto& args = std::get<nlohmann::json>(call.payload);
                                    auto value = vorna::shell::string_argument(args, "serverId", call.name);
                                    if (value) call.responder.resolve(*value);
                                    else call.responder.reject(value.error());
                                    return call.name.size() % 2 == 0;
                                  },
                                  [](const std::string&) -> std::expected<void, std::string> { return {}; }, "tok"}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness harness;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int replies = 0;
  const bool accepted = harness.host.receive(text, vorna::shell::acl::Caller{}, [&](const std::string& envelope) {
    ++replies;
    auto parsed = nlohmann::json::parse(envelope, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("ok")) __builtin_trap();
  });
  harness.queue.drain();
  if (replies != (accepted ? 1 : 0)) __builtin_trap();
  // Listeners made by the input must not pile up across runs.
  harness.events.drop_page_listeners();
  return 0;
}
