#pragma once

// Files built into the executable by tools/embed_assets (generated sources in the build tree).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorna::shell {

struct EmbeddedFile {
  std::string_view key;                // "/assets/index-….js", "16", "bridge", …
  std::span<const std::uint8_t> bytes;  // as stored: Brotli for the web assets, raw otherwise
  std::size_t raw_size;                // size of the file before it was stored
};

// The built web interface: its script, its style sheet and the page, in this order, Brotli.
std::span<const EmbeddedFile> web_assets();
// The window icon as PNG files, keyed by their size in pixels, smallest first.
std::span<const EmbeddedFile> window_icons();
// The three page scripts, compiled from ui/shell: "bridge", "deep-link", "link-interceptor".
std::span<const EmbeddedFile> page_script_sources();

}  // namespace vorna::shell
