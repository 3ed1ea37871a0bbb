#include "runtime/line_reader.hpp"

#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>

namespace vorna::runtime {

void LineSplitter::feed(std::string_view bytes, const Sink& sink) {
  while (!bytes.empty()) {
    auto feed_at = bytes.find('\n');
    partial_.append(bytes.substr(0, feed_at));
    cut_long_line(sink);
    if (feed_at == std::string_view::npos) return;
    bytes.remove_prefix(feed_at + 1);
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    sink(std::exchange(partial_, std::string()));
  }
}

void LineSplitter::cut_long_line(const Sink& sink) {
  while (partial_.size() > max_line_bytes) {
    // Back off over continuation bytes (10xxxxxx) so that a UTF-8 sequence stays whole.
    std::size_t cut = max_line_bytes;
    while (cut > max_line_bytes - 3 && (static_cast<unsigned char>(partial_[cut]) & 0xC0) == 0x80) --cut;
    std::string piece = partial_.substr(0, cut);
    piece += line_cut_mark;
    partial_.erase(0, cut);
    sink(std::move(piece));
  }
}

void LineSplitter::finish(const Sink& sink) {
  if (!partial_.empty()) sink(std::exchange(partial_, std::string()));
}

Task<void> read_lines(boost::asio::readable_pipe& pipe, AsyncLineSink on_line) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  const LineSplitter::Sink collect = [&lines](std::string line) { lines.push_back(std::move(line)); };
  char buffer[8192];
  for (;;) {
    auto [error, n] =
        co_await pipe.async_read_some(boost::asio::buffer(buffer), boost::asio::as_tuple(boost::asio::use_awaitable));
    splitter.feed(std::string_view(buffer, n), collect);
    if (error) splitter.finish(collect);
    for (auto& line : lines) co_await on_line(std::move(line));
    lines.clear();
    if (error) co_return;
  }
}

}  // namespace vorna::runtime
