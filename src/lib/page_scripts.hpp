#pragma once

// The three scripts the shell puts into the top frame of its own pages at document start, in
// this order: the bridge, the deep-link interface, the interceptor of links that open a new
// window. Each is compiled from ui/shell at build time and wrapped here in a closure that
// holds the run's bridge token: no page script finds it as a global (one that wraps
// JSON.stringify or postMessage still sees it in the messages).

#include <string>
#include <string_view>
#include <vector>

namespace vorna::shell {

struct PageScript {
  std::string name;
  std::string source;
};

// `token` is spliced in only as an escaped string literal.
std::vector<PageScript> page_scripts(std::string_view token);

// A fresh random token (hex) for one run of the program.
std::string new_bridge_token();

}  // namespace vorna::shell
