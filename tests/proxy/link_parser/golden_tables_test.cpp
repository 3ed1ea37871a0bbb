// Every row of a scheme's table: a link and the whole Server JSON it must give (all keys but
// the fresh id), or the error text it must give.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "model/json_forms.hpp"
#include "model/server.hpp"
#include "proxy/link_parser/link_parser.hpp"

namespace {

using nlohmann::json;
using vorna::proxy::link_parser::parse_share_link;
using vorna::proxy::testing::is_uuid_v4;
using vorna::proxy::testing::read_link_fixture;

class SchemeTable : public ::testing::TestWithParam<std::string> {};

TEST_P(SchemeTable, EveryRowGivesItsWholeServerOrItsError) {
  const json table = read_link_fixture(GetParam() + ".json");
  ASSERT_FALSE(table.at("cases").empty());
  for (const json& row : table.at("cases")) {
    const std::string link = row.at("link");
    SCOPED_TRACE(row.at("about").get<std::string>() + "\n  link: " + link);
    const auto result = parse_share_link(link);

    if (row.contains("error") || row.contains("error_starts_with")) {
      ASSERT_FALSE(result.has_value()) << vorna::model::to_pretty_json(*result);
      if (row.contains("error")) EXPECT_EQ(result.error(), row.at("error").get<std::string>());
      else EXPECT_TRUE(result.error().starts_with(row.at("error_starts_with").get<std::string>())) << result.error();
      continue;
    }

    ASSERT_TRUE(result.has_value()) << result.error();
    const std::string written = vorna::model::to_pretty_json(*result);
    json actual = json::parse(written);
    EXPECT_TRUE(is_uuid_v4(actual.at("id").get<std::string>())) << actual.at("id");
    actual.erase("id");
    const json& expected = row.at("server");
    ASSERT_EQ(expected.size(), actual.size()) << "the table row must hold every key but id";
    EXPECT_EQ(actual, expected) << "differences (JSON patch from expected to actual):\n"
                                << json::diff(expected, actual).dump(2);

    // What state.json stores reads back to the same record.
    const auto reread = vorna::model::from_json_text<vorna::model::Server>(written);
    ASSERT_TRUE(reread.has_value()) << reread.error();
    EXPECT_EQ(*reread, *result);
  }
}

INSTANTIATE_TEST_SUITE_P(Links, SchemeTable,
                         ::testing::Values("vless", "trojan", "vmess", "tuic", "shadowsocks", "hysteria2", "wireguard",
                                           "ssh", "custom_json"),
                         [](const auto& info) { return info.param; });

TEST(SchemeTables, Hy2AndHysteria2PrefixesGiveEqualServers) {
  const std::string rest = "letmein@hy.example.com:443?obfs=salamander&obfs-password=x&upmbps=10#n";
  auto a = parse_share_link("hy2://" + rest);
  auto b = parse_share_link("hysteria2://" + rest);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id, b->id);
  b->id = a->id;
  EXPECT_EQ(*a, *b);
}

TEST(SchemeTables, WgAndWireguardPrefixesGiveEqualServers) {
  const std::string rest = "k%3D@wg.example:51820?public_key=p&reserved=1,2,3#n";
  auto a = parse_share_link("wg://" + rest);
  auto b = parse_share_link("wireguard://" + rest);
  ASSERT_TRUE(a && b);
  b->id = a->id;
  EXPECT_EQ(*a, *b);
}

}  // namespace
