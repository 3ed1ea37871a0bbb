#pragma once

#include <cstdint>
#include <expected>
#include <system_error>

#include "runtime/runtime.hpp"

namespace vorna::runtime {

// Opens a TCP connection to 127.0.0.1:port and closes it at once. Gives the connect error,
// none, or std::errc::timed_out when `limit` passed first (a connect to a listener whose
// accept queue is full hangs for minutes, even on loopback).
Task<std::error_code> probe_loopback_port(std::uint16_t port, Duration limit);

// Whether a listener could take 127.0.0.1:port now: binds it, as the cores do, with
// SO_REUSEADDR (so connections of an earlier listener in TIME_WAIT do not count), and
// releases it. The bind's error, such as std::errc::address_in_use. Port 0 is always free.
std::expected<void, std::error_code> loopback_port_free(std::uint16_t port);

}  // namespace vorna::runtime
