#pragma once

// Latency probes: how long a plain TCP connect to a server's stored address takes. Nothing
// is sent and no proxy is consulted; an unreachable server just has no latency.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/server.hpp"
#include "runtime/runtime.hpp"

namespace vorna::probes {

// Whole milliseconds, or none when no attempt connected.
using Latency = std::optional<std::uint32_t>;

inline constexpr int ping_attempts = 3;
// One attempt's limit, covering the name lookup and the connect.
inline constexpr std::chrono::milliseconds ping_attempt_limit{5000};
// Descriptors left to the rest of the program (state file, window, cores, downloads) while
// probes hold a socket each.
inline constexpr std::size_t reserved_descriptors = 256;
// Most probes in flight at once. A list up to this long is probed all at once; a longer one
// goes through in waves of this many, as tens of thousands of connection attempts at once
// overflow a home router's connection table and come back as false timeouts.
inline constexpr std::size_t max_probes_in_flight = 4096;

struct PingTarget {
  std::string id;
  std::string address;
  std::uint16_t port = 0;
};

struct PingResult {
  std::string id;
  Latency latency_ms;
  bool operator==(const PingResult&) const = default;
};

struct PingOptions {
  runtime::Duration attempt_limit = ping_attempt_limit;
  // Probes in flight at once; 0: in_flight_cap of the descriptor limit now in force. Workers
  // take the targets in list order, so no position waits longer than the queue before it.
  std::size_t max_in_flight = 0;
};

// Three attempts one after another; the mean of those that connected, in unsigned 32-bit
// arithmetic. A custom JSON server ("custom-json", port 0) has no address: none at once.
runtime::Task<Latency> tcp_ping(std::string address, std::uint16_t port,
                                runtime::Duration attempt_limit = ping_attempt_limit);

// Probes every target, at most `max_in_flight` at a time, and gives the results in the
// order of the targets. A probe that ends abnormally leaves its target out.
runtime::Task<std::vector<PingResult>> ping_all(std::vector<PingTarget> targets, PingOptions options = {});

// One target per server, in list order.
std::vector<PingTarget> collect_ping_targets(const std::vector<model::Server>& servers);

// How many probes may be in flight under a soft descriptor limit: each holds one socket,
// and the rest of the program keeps reserved_descriptors. At most max_probes_in_flight, at
// least 1.
std::size_t in_flight_cap(std::size_t soft_descriptor_limit);

// The result with the smallest latency; among equal ones the first. Null when none has one.
const PingResult* fastest(const std::vector<PingResult>& results);

// The mean of the attempts' times, remainder dropped; none for no times.
Latency mean_latency(const std::vector<std::uint32_t>& times);

}  // namespace vorna::probes
