#pragma once

// Host names of probe targets, looked up the way the system's resolver would (/etc/hosts and
// /etc/resolv.conf through c-ares), many at once, each ended for good by its deadline.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "runtime/runtime.hpp"

namespace vorna::probes {

// The IP address an address text spells, if it is a literal: IPv4 dotted, IPv6 bare or in
// brackets as share links write it ("[2001:db8::1]"), with an optional zone ("fe80::1%eth0").
std::optional<boost::asio::ip::address> literal_address(std::string_view text);

// The addresses `host` stands for, with `port`, in the order to try them; empty when the name
// does not resolve or `deadline` comes first. At the deadline the lookup's queries are
// cancelled and its sockets closed, so nothing of it outlives the call.
runtime::Task<std::vector<boost::asio::ip::tcp::endpoint>> look_up(std::string host, std::uint16_t port,
                                                                   std::chrono::steady_clock::time_point deadline);

}  // namespace vorna::probes
