// The reading of links handed to the program, over arbitrary bytes: the serialised form, the
// recording from an argument list and the form the log shows. No user information survives
// into the log form, and that form is its own log form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/deep_link.hpp"
#include "proxy/text/url.hpp"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// No user information, query or fragment is left in the log form (an import link's
// subscription has them left out inside its escapes).
void require_hidden(std::string_view shown) { require(vorna::proxy::text::credential_free_url(shown) == shown); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const auto serialised = vorna::shell::serialise_deep_link(text, "vorna");
  if (serialised) {
    require(serialised->starts_with("vorna:"));
    require(vorna::shell::serialise_deep_link(*serialised, "vorna") == serialised);
  }
  vorna::shell::DeepLinks links;
  const std::vector<std::string> args{"vorna", text};
  require(links.record(args, "vorna") == serialised);
  require(links.current().is_null() == !serialised.has_value());

  const std::string shown = vorna::shell::loggable_link(text);
  require_hidden(shown);
  require(vorna::shell::loggable_link(shown) == shown);
  if (text.find_first_of("@?#") == std::string::npos && text.find("%40") == std::string::npos &&
      text.find("%3F") == std::string::npos && text.find("%3f") == std::string::npos &&
      text.find("%23") == std::string::npos)
    require(shown == text);
  // The offers take any bytes and keep within their bound.
  vorna::shell::LinkOffers offers;
  for (int round = 0; round < 8; ++round) static_cast<void>(offers.take(text + std::to_string(round)));
  require(offers.waiting().size() <= vorna::shell::LinkOffers::max_waiting);
  return 0;
}
