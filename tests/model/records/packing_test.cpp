// The packings some protocols keep in text fields, and the effective transport blocks.

#include <gtest/gtest.h>

#include "model/effective_transport.hpp"
#include "model/packing.hpp"

namespace vorna::model {
namespace {

TEST(Hysteria2Packing, WriterAndReader) {
  EXPECT_EQ(pack_hysteria2_flow(0, 0), "upmbps:0;downmbps:0");
  EXPECT_EQ(pack_hysteria2_flow(100, 500, "p@ss;word"), "upmbps:100;downmbps:500;obfs-password:p%40ss%3Bword");

  struct Case {
    std::string flow;
    std::optional<std::uint32_t> up, down;
  };
  const Case cases[] = {
      {"upmbps:100;downmbps:500", 100, 500},
      {"upmbps:0;downmbps:0", std::nullopt, std::nullopt},                 // 0 means not given
      {"downmbps:+7;upmbps:4294967295", 4294967295u, 7},                   // any order, '+' allowed
      {"upmbps:4294967296;downmbps:x", std::nullopt, std::nullopt},        // out of range, not a number
      {"upmbps:10", std::nullopt, std::nullopt},                           // needs both words
      {"upmbps: 10;downmbps:-1", std::nullopt, std::nullopt},
      {"upmbps:1;downmbps:2;obfs-password:abc", 1, 2},                     // the further piece is skipped
      {"upmbps:10;downmbps:abc;upmbps:30;downmbps:40;upmbps:0", 30, 40},   // the last valid piece wins
      {"upmbps:5; downmbps:7", 5, std::nullopt},                           // pieces are not trimmed
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_hysteria2_bandwidth(c.flow);
    EXPECT_EQ(read.up_mbps, c.up) << c.flow;
    EXPECT_EQ(read.down_mbps, c.down) << c.flow;
  }
  EXPECT_EQ(read_hysteria2_obfs_password(pack_hysteria2_flow(1, 2, "p@ss;wörd %41")), "p@ss;wörd %41");
  EXPECT_EQ(read_hysteria2_obfs_password("upmbps:1;downmbps:2"), std::nullopt);
  EXPECT_EQ(read_hysteria2_obfs_password("upmbps:1;downmbps:2;obfs-password:"), "");
}

TEST(TuicPacking, KeyOrderAndTypedReading) {
  EXPECT_EQ(pack_tuic_options(TuicOptions{}),
            R"({"congestion_control":"cubic","udp_relay_mode":"native","udp_over_stream":false,)"
            R"("zero_rtt_handshake":false,"heartbeat":"","network":"tcp,udp"})");
  TuicOptions options{.congestion_control = "bbr", .heartbeat = "10\"s"};
  auto read = read_tuic_options(pack_tuic_options(options));
  EXPECT_EQ(read.congestion_control, "bbr");
  EXPECT_EQ(read.heartbeat, "10\"s");
  EXPECT_EQ(read.udp_over_stream, false);

  auto mistyped = read_tuic_options(R"({"congestion_control":5,"udp_over_stream":"true","network":"udp"})");
  EXPECT_EQ(mistyped.congestion_control, std::nullopt);
  EXPECT_EQ(mistyped.udp_over_stream, std::nullopt);
  EXPECT_EQ(mistyped.network, "udp");
  auto broken = read_tuic_options("{not json");
  EXPECT_FALSE(broken.congestion_control || broken.network || broken.udp_over_stream);
}

TEST(EffectiveTransport, AbsentBlocksActAsDefaults) {
  Server s;
  EXPECT_EQ(effective_ws(s), (WsSettings{.path = "/", .host = std::nullopt}));
  EXPECT_EQ(effective_grpc(s).service_name, "");
  EXPECT_EQ(effective_kcp(s), (KcpSettings{.header_type = "none", .seed = std::nullopt}));
  EXPECT_EQ(effective_quic(s), (QuicSettings{.header_type = "none", .quic_security = "none", .key = ""}));
  EXPECT_EQ(effective_xhttp(s), (XHttpSettings{.host = std::nullopt, .path = "/", .mode = "auto"}));
  EXPECT_EQ(effective_httpupgrade(s), (HttpUpgradeSettings{.host = std::nullopt, .path = "/"}));
  s.ws = WsSettings{.path = "", .host = "h"};  // a present block is used unchanged, empty texts included
  EXPECT_EQ(effective_ws(s), *s.ws);
}

}  // namespace
}  // namespace vorna::model
