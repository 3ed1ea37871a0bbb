// The program as the end-to-end flow runs it: the same start-up, window and commands, with
// every address a core configuration would reach beyond the machine replaced by a loopback
// one. The statistics query gets the time the test's `xray` shim (Python and v2ctl on a
// loaded machine) needs; the real core answers in milliseconds.

#include <chrono>
#include <span>

#include "lib/start_app.hpp"

int main(int argc, char** argv) {
  vorna::StartHooks hooks;
  hooks.core_manager = [](vorna::core::CoreManagerOptions& options) {
    options.build.xray_dns_over_https = "https+local://127.0.0.1/dns-query";
    options.build.dns_over_https_host = "127.0.0.1";
    options.build.dns_resolver = "127.0.0.1";
    options.stats_limit = std::chrono::seconds(20);
  };
  return vorna::start_app(std::span<char*>(argv, static_cast<std::size_t>(argc)), std::move(hooks));
}
