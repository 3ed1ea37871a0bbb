#pragma once

// Splitting a byte stream into lines. A line is the bytes before a line feed; one carriage
// return directly before the line feed is removed as well. Bytes after the last line feed
// form a last line at the end of the stream. Lines are raw bytes: decoding is the caller's.
//
// A line longer than max_line_bytes is cut into pieces of at most that many bytes (a cut
// falls before a UTF-8 sequence, never inside one); every piece but the last ends with
// line_cut_mark. So one endless line cannot take all memory.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/readable_pipe.hpp>

#include "runtime/runtime.hpp"

namespace vorna::runtime {

inline constexpr std::size_t max_line_bytes = 64 * 1024;
inline constexpr std::string_view line_cut_mark = " [line cut at 64 KiB]";

class LineSplitter {
 public:
  using Sink = std::function<void(std::string line)>;

  // Hands every line completed by `bytes` to `sink`, in order.
  void feed(std::string_view bytes, const Sink& sink);
  // The end of the stream: hands over the bytes after the last line feed, if any.
  void finish(const Sink& sink);

 private:
  void cut_long_line(const Sink& sink);

  std::string partial_;
};

// Reads `pipe` through an 8192-byte buffer to the end of the stream (or a read error) and
// awaits `on_line` for each line, one at a time, in order.
using AsyncLineSink = std::function<Task<void>(std::string line)>;
Task<void> read_lines(boost::asio::readable_pipe& pipe, AsyncLineSink on_line);

}  // namespace vorna::runtime
