#include "lib/gtk/open_url.hpp"

#include <gio/gio.h>

#include "lib/gtk/gobject_ptr.hpp"

namespace vorna::shell::gtk {

std::expected<void, std::string> open_with_default_handler(const std::string& url) {
  GError* raw_error = nullptr;
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &raw_error);
  if (parsed == nullptr) {
    ErrorPtr error(raw_error);
    return std::unexpected("Invalid address " + url + ": " + error->message);
  }
  const std::string scheme = g_uri_get_scheme(parsed);
  g_uri_unref(parsed);
  if (scheme != "http" && scheme != "https") return std::unexpected("Only http and https addresses are opened: " + url);
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error)) {
    ErrorPtr error(raw_error);
    return std::unexpected(std::string(error->message));
  }
  return {};
}

}  // namespace vorna::shell::gtk
