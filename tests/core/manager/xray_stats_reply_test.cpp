#include "core/xray_stats_reply.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace vorna::core {
namespace {

using model::TrafficStats;

std::string varint(std::uint64_t value) {
  std::string out;
  do {
    auto byte = static_cast<char>(value & 0x7F);
    value >>= 7;
    out += value ? static_cast<char>(byte | 0x80) : byte;
  } while (value);
  return out;
}

std::string field(int number, int type, const std::string& payload) {
  auto key = varint(static_cast<std::uint64_t>(number) << 3 | static_cast<std::uint64_t>(type));
  return key + (type == 2 ? varint(payload.size()) : std::string()) + payload;
}

std::string stat(const std::string& name, std::int64_t value) {
  return field(1, 2, field(1, 2, name) + field(2, 0, varint(static_cast<std::uint64_t>(value))));
}

std::string framed(const std::string& message) {
  std::string out(1, '\0');
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(message.size() >> shift & 0xFF);
  return out + message;
}

const std::string socks_up = "inbound>>>socks-in>>>traffic>>>uplink";
const std::string socks_down = "inbound>>>socks-in>>>traffic>>>downlink";
const std::string http_up = "inbound>>>http-in>>>traffic>>>uplink";

TEST(XrayStatsReply, TheRequestIsOneEmptyUncompressedMessage) {
  EXPECT_EQ(query_stats_request(), std::string(5, '\0'));
}

TEST(XrayStatsReply, SumsTheUserInboundsCountersOnly) {
  struct Case {
    const char* name;
    std::string body;
    TrafficStats totals;
  };
  const Case cases[] = {
      {"the user inbounds", framed(stat(socks_up, 100) + stat(http_up, 50) + stat(socks_down, 70)), {150, 70}},
      {"outbound and api counters left out",
       framed(stat("outbound>>>proxy>>>traffic>>>uplink", 999) + stat("inbound>>>api-in>>>traffic>>>uplink", 7) +
              stat(socks_up, 1)),
       {1, 0}},
      {"no counters", framed(""), {0, 0}},
      {"a negative value counts 0", framed(stat(socks_up, -5) + stat(socks_down, 3)), {0, 3}},
      {"a stat without a value", framed(field(1, 2, field(1, 2, socks_up))), {0, 0}},
      {"unknown fields of every wire type are passed over",
       framed(field(7, 0, varint(300)) + field(1, 2, field(9, 1, std::string(8, 'x')) + field(1, 2, socks_up) +
                                                      field(10, 5, std::string(4, 'y')) + field(2, 0, varint(12))) +
              field(3, 2, "zz")),
       {12, 0}},
      {"sums wrap past 2^64-1",
       framed(stat(socks_up, INT64_MAX) + stat(http_up, INT64_MAX) + stat(socks_up, 3)), {1, 0}},
  };
  for (const auto& c : cases) {
    auto totals = parse_query_stats_reply(c.body);
    ASSERT_TRUE(totals) << c.name << ": " << totals.error();
    EXPECT_EQ(*totals, c.totals) << c.name;
  }
}

TEST(XrayStatsReply, MalformedRepliesAreErrorsNotGuesses) {
  auto good = framed(stat(socks_up, 5));
  std::string compressed = good;
  compressed[0] = '\1';
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"a cut header", std::string(3, '\0')},
      {"compressed", compressed},
      {"shorter than its length", good.substr(0, good.size() - 1)},
      {"longer than its length", good + "x"},
      {"two messages", good + good},
      {"a stat cut short", framed(field(1, 2, field(1, 2, socks_up)).substr(0, 10))},
      {"a varint of eleven bytes", framed(std::string(10, '\xFF') + "\x01")},
      {"a length beyond the message", framed("\x0A\x7F")},
      {"a group", framed(field(5, 3, ""))},
  };
  for (const auto& [name, body] : cases) {
    auto totals = parse_query_stats_reply(body);
    EXPECT_FALSE(totals) << name;
  }
}

}  // namespace
}  // namespace vorna::core
