// Reading subscription bodies and pasted text (fixtures in tests/fixtures/proxy/subscription).
#include "proxy/link_parser/link_parser.hpp"
#include "proxy/subscription/content.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "json/document.hpp"
#include "model/json_forms.hpp"

namespace vorna::proxy::subscription {
namespace {

std::string fixture(std::string_view name) {
  std::ifstream in(std::string(VORNA_FIXTURES_DIR "/proxy/subscription/content/") + std::string(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The servers of a text that is within the server limit.
std::vector<model::Server> servers_in(std::string_view text) {
  auto servers = parse_subscription_content(text);
  EXPECT_TRUE(servers) << "over the server limit";
  return servers ? std::move(*servers) : std::vector<model::Server>{};
}

std::vector<std::string> names_of(const std::vector<model::Server>& servers) {
  std::vector<std::string> names;
  for (const auto& server : servers) names.push_back(server.name);
  return names;
}

// Whole records without their random ids, as JSON so that a difference shows its field.
std::vector<std::string> without_ids(std::vector<model::Server> servers) {
  std::vector<std::string> out;
  for (auto& server : servers) {
    EXPECT_EQ(server.id.size(), 36u);
    EXPECT_FALSE(server.subscription_id);
    server.id.clear();
    out.push_back(model::to_pretty_json(server));
  }
  return out;
}

TEST(Content, MixedListReadsTheSameInEveryEncoding) {
  auto plain = servers_in(fixture("mixed_links.txt"));
  ASSERT_THAT(names_of(plain), testing::ElementsAre("🇩🇪 Frankfurt REALITY", "Москва WS", "🇳🇱 Amsterdam",
                                                    "🇫🇷 Paris", "Plugin", "Trojan gRPC", "🇸🇬 Singapore HY2",
                                                    "🇯🇵 Tokyo TUIC", "🇨🇭 WARP", "🔑 Bastion"));
  auto expected = without_ids(plain);
  // Standard alphabet with "+" and "/", padded; URL-safe padded; URL-safe unpadded with blank
  // lines around it (trimmed before decoding).
  for (const char* name : {"mixed_links.b64", "mixed_links.url.b64", "mixed_links.url_unpadded.b64"}) {
    EXPECT_EQ(without_ids(servers_in(fixture(name))), expected) << name;
  }
}

TEST(Content, Base64ThatNoDecoderTakesIsReadAsLines) {
  std::string standard = fixture("mixed_links.b64");
  ASSERT_TRUE(standard.find('+') != std::string::npos && standard.ends_with("="));
  std::string unpadded = standard.substr(0, standard.find_last_not_of('=') + 1);
  const std::vector<std::pair<std::string, std::string>> cases{
      {"standard alphabet without its padding", unpadded},
      {"wrapped at 76 characters", fixture("mixed_links.wrapped.b64")},
      {"decodes to bytes that are no UTF-8", fixture("non_utf8.b64")},
  };
  for (const auto& [what, text] : cases) {
    EXPECT_TRUE(servers_in(text).empty()) << what;
  }
}

TEST(Content, LineListWithCrlfCommentsAndRefusedLines) {
  auto servers = servers_in(fixture("crlf_comments.txt"));
  EXPECT_THAT(names_of(servers), testing::ElementsAre("One", "Two", "Three"));
  // CRLF and LF endings read alike.
  std::string lf = fixture("crlf_comments.txt");
  std::erase(lf, '\r');
  EXPECT_EQ(without_ids(servers_in(lf)), without_ids(servers));
}

TEST(Content, ShareLinkLinesYieldsOneServerAtATime) {
  std::string text = fixture("crlf_comments.txt");
  ShareLinkLines lines = share_link_lines(text);
  std::vector<std::string> names;
  while (auto server = lines.next()) names.push_back(server->name);
  EXPECT_THAT(names, testing::ElementsAre("One", "Two", "Three"));
  EXPECT_FALSE(lines.next());
}

TEST(Content, JsonArrayElementsBecomeCompactSortedCustomServers) {
  auto servers = servers_in(fixture("json_array.json"));
  ASSERT_THAT(names_of(servers), testing::ElementsAre("A", "Custom Config", "Custom Config"));
  for (const auto& server : servers) EXPECT_EQ(server.protocol, model::Protocol::custom);
  EXPECT_EQ(servers[0].json_config, R"({"outbounds":[{"protocol":"freedom","tag":"direct"}],"remarks":"A"})");
  EXPECT_EQ(servers[1].json_config, R"({"outbounds":[]})");
  EXPECT_EQ(servers[2].json_config, R"({"a":{"b":[true,null,1.5,"é",{"c":0,"d":0}],"y":2},"z":1})");
}

TEST(Content, LoneJsonObjectIsKeptVerbatimWithoutItsBlankLines) {
  std::string text = fixture("json_object.json");
  auto servers = servers_in(text);
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].name, "Pretty");
  EXPECT_EQ(servers[0].json_config, "{\n    \"remarks\": \"Pretty\",\n    \"z\": 1,\n    \"a\": [1, 2]\n  }");
}

TEST(Content, TextsWithoutServers) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"empty", ""},
      {"blank", " \t\r\n \xC2\xA0\xE3\x80\x80 "},
      {"JSON number", "42"},
      {"JSON true", " true "},
      {"JSON null", "null"},
      // Read as lines this would be a custom server; a JSON scalar is never read as lines.
      {"JSON string holding a link", "\"vless://5f1c8f3e-3a4b-4c2d-9e8f-0a1b2c3d4e5f@h.example:443#X\""},
      {"array without objects", "[1, \"a\", [2], null]"},
      {"comments only", "# one\n   # two\r\n#"},
      // Read as one document, the element's compact rewrite would recurse 100000 levels deep.
      {"nesting deeper than the readers take",
       "[{\"a\":" + repeated("[\n", 100000) + repeated("]\n", 100000) + "}]"},
  };
  for (const auto& [what, text] : cases) {
    EXPECT_TRUE(servers_in(text).empty()) << what;
  }
}

TEST(Content, Base64OfJsonIsReadAsJson) {
  // [{"remarks":"B64"}] in standard base64.
  auto servers = servers_in("W3sicmVtYXJrcyI6IkI2NCJ9XQ==");
  ASSERT_THAT(names_of(servers), testing::ElementsAre("B64"));
  EXPECT_EQ(servers[0].json_config, R"({"remarks":"B64"})");
}

TEST(Content, JsonDetection) {
  EXPECT_TRUE(json::is_document("{}"));
  EXPECT_TRUE(json::is_document(" [1]\n\t"));
  EXPECT_TRUE(json::is_document(std::string(128, '[') + std::string(128, ']')));
  EXPECT_FALSE(json::is_document(std::string(129, '[') + std::string(129, ']')));
  EXPECT_FALSE(json::is_document("[1] x"));
  EXPECT_FALSE(json::is_document("[1]\xC2\xA0"));
  EXPECT_FALSE(json::is_document(""));
}

TEST(Content, OneLeadingByteOrderMarkIsDropped) {
  // A list saved by an editor that writes a byte-order mark, pasted or sent as base64.
  const std::string bom = "\xEF\xBB\xBF";
  const std::string links = "trojan://p@one.example:1#One\ntrojan://p@two.example:2#Two\n";
  EXPECT_THAT(names_of(servers_in("77u/dHJvamFuOi8vcEBvbmUuZXhhbXBsZToxI09uZQp0cm9qYW46Ly9wQHR3by5leGFtcGxlOjIjVHdvCg==")), testing::ElementsAre("One", "Two")) << "base64";
  EXPECT_THAT(names_of(servers_in(bom + links)), testing::ElementsAre("One", "Two")) << "pasted";
  EXPECT_THAT(names_of(servers_in(bom + bom + links)), testing::ElementsAre("Two")) << "only one mark goes";
  EXPECT_THAT(names_of(servers_in(links + bom + links)), testing::ElementsAre("One", "Two", "Two"))
      << "only a mark at the start of the text goes";
  // The dispatcher of single links still refuses one.
  EXPECT_FALSE(link_parser::parse_share_link(bom + "trojan://p@one.example:1#One"));
}

TEST(Content, StopsAtTheFirstServerPastTheLimit) {
  const std::string link = "trojan://p@127.0.0.1:1#n\n";
  const std::string object = R"({"outbounds":[{"protocol":"freedom"}]})";
  struct Case {
    const char* name;
    std::string text;
    bool refused;
  };
  const Case cases[] = {
      {"lines at the limit", repeated(link, 3) + "not a link\n# comment\n", false},
      {"lines past it", repeated(link, 4), true},
      {"base64 lines past it", "dHJvamFuOi8vcEAxMjcuMC4wLjE6MSNuCnRyb2phbjovL3BAMTI3LjAuMC4xOjEjbgp0cm9qYW46Ly9wQDEy"
                               "Ny4wLjAuMToxI24KdHJvamFuOi8vcEAxMjcuMC4wLjE6MSNuCg==", true},
      {"JSON array at the limit", "[" + object + "," + object + ",1," + object + "]", false},
      {"JSON array past it", "[" + object + "," + object + "," + object + "," + object + "]", true},
  };
  for (const Case& c : cases) {
    auto servers = parse_subscription_content(c.text, 3);
    EXPECT_EQ(!servers, c.refused) << c.name;
    if (servers) {
      EXPECT_EQ(servers->size(), 3u) << c.name;
    } else {
      EXPECT_EQ(servers.error().limit, 3u) << c.name;
    }
  }
}

}  // namespace
}  // namespace vorna::proxy::subscription
