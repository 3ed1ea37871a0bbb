/*
 * Frames the query and adds up traffic from the reply by walking its protocol-buffer fields
 * directly. parse_query_stats_reply checks the frame and runs a Reader over the message; each Stat
 * inside goes to parse_stat, which runs a Reader of its own, and user_inbound_direction then
 * decides whether the value is added and to which total. Names stay views into the body
 * throughout. A read that comes back empty ends the parse with an error, so no partial totals get
 * out.
 */
#include "core/xray_stats_reply.hpp"

#include <cstdint>
#include <optional>

#include "core/xray_counters.hpp"

namespace vorna::core {

namespace {

// The low three bits of a field's key. The group markers 3 and 4 are left out, which is why skip()
// turns them down.
enum WireType : std::uint8_t { varint = 0, fixed64 = 1, length_delimited = 2, fixed32 = 5 };

// A cursor over protocol-buffer bytes; every read checks the bytes left.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool done() const { return rest_.empty(); }

  // Seven bits a byte, lowest first, up to a byte without the high bit: AC 02 gives 0x2C + (2 <<
  // 7) = 300. A failed read may already have consumed bytes, so callers must stop there.
  std::optional<std::uint64_t> read_varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (rest_.empty()) return std::nullopt;
      auto byte = static_cast<std::uint8_t>(rest_.front());
      rest_.remove_prefix(1);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;  // more than ten bytes
  }

  std::optional<std::string_view> read_bytes(std::uint64_t count) {
    // Compared in 64 bits before any use as a size, so a huge length in the reply gives nullopt.
    if (count > rest_.size()) return std::nullopt;
    auto taken = rest_.substr(0, count);
    rest_.remove_prefix(count);
    return taken;
  }

  std::optional<std::string_view> read_length_delimited() {
    auto length = read_varint();
    if (!length) return std::nullopt;
    return read_bytes(*length);
  }

  // Passes over a field's value of the given wire type; false on a malformed or group field.
  bool skip(std::uint64_t type) {
    switch (type) {
      case varint: return read_varint().has_value();
      case fixed64: return read_bytes(8).has_value();
      case length_delimited: return read_length_delimited().has_value();
      case fixed32: return read_bytes(4).has_value();
      default: return false;
    }
  }

 private:
  std::string_view rest_;
};

struct Stat {
  std::string_view name;
  std::uint64_t value = 0;
};

// Fields may come in any order, and a repeated one replaces the earlier. A missing value stays 0
// and a missing name stays empty, which counts for no direction.
std::optional<Stat> parse_stat(std::string_view bytes) {
  Reader reader(bytes);
  Stat stat;
  while (!reader.done()) {
    auto key = reader.read_varint();
    if (!key) return std::nullopt;
    // Key 0x0A is field 1 of type 2, the name; key 0x10 is field 2 of type 0, the value.
    auto field = *key >> 3, type = *key & 7;
    if (field == 1 && type == length_delimited) {
      auto name = reader.read_length_delimited();
      if (!name) return std::nullopt;
      stat.name = *name;
    } else if (field == 2 && type == varint) {
      auto value = reader.read_varint();
      if (!value) return std::nullopt;
      // int64 on the wire: a negative count is no count.
      stat.value = static_cast<std::int64_t>(*value) < 0 ? 0 : *value;
    } else if (!reader.skip(type)) {
      return std::nullopt;
    }
  }
  return stat;
}

constexpr std::size_t frame_header_size = 5;

}  // namespace

std::string query_stats_request() { return std::string(frame_header_size, '\0'); }

std::expected<model::TrafficStats, std::string> parse_query_stats_reply(std::string_view body) {
  if (body.size() < frame_header_size) return std::unexpected(std::string("the statistics service sent no whole message"));
  if (body[0] != '\0') return std::unexpected(std::string("the statistics service sent a compressed message"));
  std::uint64_t length = 0;
  // Bytes 00 00 01 2C give 1 * 256 + 44 = 300. The cast keeps a byte above 0x7F from being
  // extended as a negative number.
  for (std::size_t i = 1; i < frame_header_size; ++i) length = length << 8 | static_cast<std::uint8_t>(body[i]);
  // Asking for equality refuses a second message behind the first as well as a cut-off one.
  if (length != body.size() - frame_header_size) {
    return std::unexpected(std::string("the statistics service's message does not match its length"));
  }
  Reader reader(body.substr(frame_header_size));
  model::TrafficStats totals;
  while (!reader.done()) {
    auto key = reader.read_varint();
    if (!key) return std::unexpected(std::string("the statistics service's message is malformed"));
    auto field = *key >> 3, type = *key & 7;
    if (field != 1 || type != length_delimited) {
      if (!reader.skip(type)) return std::unexpected(std::string("the statistics service's message is malformed"));
      continue;
    }
    auto bytes = reader.read_length_delimited();
    // A failed read and a failed parse both end as an empty stat, so one check covers them.
    auto stat = bytes ? parse_stat(*bytes) : std::nullopt;
    if (!stat) return std::unexpected(std::string("the statistics service's message is malformed"));
    auto direction = user_inbound_direction(stat->name);
    if (direction == CounterDirection::up) totals.upload += stat->value;
    if (direction == CounterDirection::down) totals.download += stat->value;
  }
  return totals;
}

}  // namespace vorna::core
