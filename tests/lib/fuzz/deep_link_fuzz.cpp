// The reading of links handed to the program, over arbitrary bytes: the serialised form, the
// recording from an argument list and the form the log shows. No user information survives
// into the log form, and that form is its own log form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/deep_link.hpp"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// The user information of `text`, and of the import link's subscription inside it, is hidden.
void require_hidden(std::string_view text) {
  if (auto user_info = vorna::shell::url_user_info(text)) require(*user_info == "***");
}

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
  if (!vorna::shell::url_user_info(text) && text.find('@') == std::string::npos &&
      text.find("%40") == std::string::npos)
    require(shown == text);
  return 0;
}
