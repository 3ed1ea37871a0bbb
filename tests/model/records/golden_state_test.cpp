// The golden state: one server of every protocol with every nested block, read from a noisy
// text (shuffled members, unknown keys, other whitespace, \u escapes) and written back.

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "model/app_state.hpp"
#include "model/json_forms.hpp"

namespace vorna::model {
namespace {

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(VORNA_FIXTURES_DIR) + "/model/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(GoldenState, NoisyInputWritesTheGoldenTextByteForByte) {
  const std::string golden = read_fixture("state_golden.json");
  ASSERT_FALSE(golden.empty());
  auto state = from_json_text<AppState>(read_fixture("state_input.json"));
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(to_pretty_json(*state), golden);
}

TEST(GoldenState, GoldenTextRoundTripsToAnEqualState) {
  const std::string golden = read_fixture("state_golden.json");
  auto first = from_json_text<AppState>(golden);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(to_pretty_json(*first), golden);
  auto second = from_json_text<AppState>(to_pretty_json(*first));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*first, *second);
}

TEST(GoldenState, FixtureHoldsWhatItClaims) {
  auto state = from_json_text<AppState>(read_fixture("state_golden.json"));
  ASSERT_TRUE(state) << state.error();
  // Every protocol once at least.
  for (auto protocol : {Protocol::vless, Protocol::vmess, Protocol::shadowsocks, Protocol::trojan, Protocol::hysteria2,
                        Protocol::tuic, Protocol::ssh, Protocol::wireguard, Protocol::tun, Protocol::custom}) {
    EXPECT_TRUE(std::any_of(state->servers.begin(), state->servers.end(),
                            [&](const Server& s) { return s.protocol == protocol; }))
        << json_text(protocol);
  }
  const Server& ssh_with_keys = state->servers[6];
  ASSERT_TRUE(ssh_with_keys.ssh_settings && ssh_with_keys.ssh_settings->host_key);
  EXPECT_TRUE(ssh_with_keys.ssh_settings->host_key->empty());  // present and empty
  EXPECT_FALSE(state->servers[7].ssh_settings->host_key.has_value());  // absent
  const auto& peers = state->servers[8].wireguard_settings->peers;
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_EQ(peers[0].reserved, (std::vector<std::uint8_t>{1, 44, 255}));
  ASSERT_TRUE(peers[1].reserved.has_value());
  EXPECT_TRUE(peers[1].reserved->empty());
  const auto& tun = state->servers[9].tun_settings;
  ASSERT_TRUE(tun && tun->platform);
  EXPECT_FALSE(tun->platform->http_proxy.has_value());  // platform: {} with http_proxy null
  EXPECT_EQ(state->servers[0].name, "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA Frankfurt REALITY");  // from \u escapes
}

}  // namespace
}  // namespace vorna::model
