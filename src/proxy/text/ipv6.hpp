#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::proxy::text {

using Ipv6Address = std::array<std::uint16_t, 8>;

// The WHATWG IPv6 parser: the text between the square brackets of a URL host, with "::"
// compression and a trailing dotted IPv4 part. Absent when the text is no IPv6 address.
std::optional<Ipv6Address> parse_ipv6(std::string_view text);

// The canonical form without brackets: lower-case hex, no leading zeros, the first longest
// run of two or more zero pieces written as "::".
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace vorna::proxy::text
