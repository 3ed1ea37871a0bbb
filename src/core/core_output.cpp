#include "core/core_output.hpp"

#include "core/own_traffic_lines.hpp"
#include "json/utf8.hpp"
#include "runtime/line_reader.hpp"

namespace vorna::core::manager {

runtime::Task<void> read_core_output(boost::asio::readable_pipe stream, SharedLogs logs) {
  runtime::AsyncLineSink append = [&logs](std::string line) -> runtime::Task<void> {
    if (is_own_traffic_line(line)) co_return;
    auto text = json::to_valid_utf8(line);
    auto buffer = co_await logs->lock();
    buffer->append(std::move(text));
  };
  co_await runtime::read_lines(stream, std::move(append));
}

}  // namespace vorna::core::manager
