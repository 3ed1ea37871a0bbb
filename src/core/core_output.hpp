#pragma once

#include <memory>

#include <boost/asio/readable_pipe.hpp>

#include "core/log_buffer.hpp"
#include "runtime/guarded.hpp"

namespace vorna::core::manager {

using SharedLogs = std::shared_ptr<runtime::Guarded<LogBuffer>>;

// Task body: copies one output stream of the core into `logs`, line by line, to the end of
// the stream, leaving out the lines of this program's own queries and probes
// (is_own_traffic_line). Bytes that are not UTF-8 are decoded lossily (U+FFFD) and reading goes on:
// a reader that stopped would close the pipe, and the core's next write would kill it with
// SIGPIPE. Owns the stream and its share of the buffer, so it may outlive the core.
runtime::Task<void> read_core_output(boost::asio::readable_pipe stream, SharedLogs logs);

}  // namespace vorna::core::manager
