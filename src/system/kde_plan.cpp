#include "system/kde_plan.hpp"

namespace vorna::system::kde_plan {
namespace {

Arguments key_arguments(std::string_view key) {
  return {"--file", std::string(file), "--group", std::string(group), "--key", std::string(key)};
}

}  // namespace

std::string proxy_address(std::string_view host, std::uint16_t port) {
  return "http://" + std::string(host) + " " + std::to_string(port);
}

std::string bypass_list() {
  std::string list;
  for (auto host : bypass_hosts) {
    if (!list.empty()) list += ",";
    list += host;
  }
  return list;
}

ProxyValues ours(std::string_view host, std::uint16_t port) {
  auto address = proxy_address(host, port);
  return {{"ProxyType", "1"},
          {"httpProxy", address},
          {"httpsProxy", address},
          {"NoProxyFor", bypass_list()},
          {"ReversedException", "false"}};
}

ProxyValues off() { return {{"ProxyType", "0"}}; }

Arguments write_arguments(std::string_view key, const std::optional<std::string>& value) {
  auto arguments = key_arguments(key);
  if (!value) {
    arguments.push_back("--delete");
    return arguments;
  }
  // "--" ends the options: a value of the user's may start with a dash.
  arguments.insert(arguments.end(), {"--", *value});
  return arguments;
}

Arguments reparse_signal_arguments() {
  return {"emit", "--session", "--object-path", "/KIO/Scheduler", "--signal",
          "org.kde.KIO.Scheduler.reparseSlaveConfiguration", "''"};
}

}  // namespace vorna::system::kde_plan
