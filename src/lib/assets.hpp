#pragma once

// Serving the embedded web interface: a pure function from a request path to a response.

#include <span>
#include <string>
#include <string_view>

#include "lib/embedded.hpp"

namespace vorna::shell {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  // No other header is ever set: in particular no content security policy.
};

// The key a request path is looked up under: a leading "/" added, "" meaning "/index.html".
std::string asset_key(std::string_view path);

// Looks the path up unchanged, then with ".html", then with "/index.html" appended, and last
// as "/index.html"; decompresses the entry afresh on every call. 404 when nothing matches
// (not with the interface's table, which has the page), 500 when an entry does not decode to
// its recorded size.
AssetResponse serve_asset(std::span<const EmbeddedFile> table, std::string_view path);

// The content type that follows a key's extension.
std::string_view asset_content_type(std::string_view key);

}  // namespace vorna::shell
