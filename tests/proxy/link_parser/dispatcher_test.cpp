// The dispatcher's choice of parser, and the small operations the scheme parsers share.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/enums.hpp"
#include "proxy/link_parser/common.hpp"
#include "proxy/link_parser/link_parser.hpp"

namespace {

using vorna::model::Protocol;
using namespace vorna::proxy::link_parser;

struct DispatchRow {
  std::string text;
  std::optional<Protocol> protocol;  // the parser that must take the text
  std::string error;                 // else this exact error
};

const std::vector<DispatchRow> dispatch_rows = {
    {"vless://id@h.example", Protocol::vless, ""},
    {"  vless://id@h.example\r\n", Protocol::vless, ""},
    {"\u00a0vless://id@h.example\u00a0", Protocol::vless, ""},
    {"\u3000\u2003\u2028vless://id@h.example\u205f\u0085", Protocol::vless, ""},
    {"vmess://eyJhZGQiOiJ4IiwiaWQiOiJ5In0=", Protocol::vmess, ""},
    {"ss://aes-128-gcm:p@h.example:1", Protocol::shadowsocks, ""},
    {"trojan://p@h.example", Protocol::trojan, ""},
    {"hy2://p@h.example", Protocol::hysteria2, ""},
    {"hysteria2://p@h.example", Protocol::hysteria2, ""},
    {"tuic://u:p@h.example", Protocol::tuic, ""},
    {"ssh://h.example", Protocol::ssh, ""},
    {"wg://k@h.example", Protocol::wireguard, ""},
    {"wireguard://k@h.example", Protocol::wireguard, ""},
    // Bare prefixes still go to their parsers and fail there.
    {"ss://", std::nullopt, "Could not parse ss link"},
    {"vless://", std::nullopt, "No host"},
    {"vmess://!", std::nullopt, "Invalid symbol '!', offset 0."},
    // Prefixes are case-sensitive, and a text shorter than a prefix matches none.
    {"VLESS://id@h.example.com", std::nullopt, "Unsupported link format: VLESS://id@h.example"},
    {"Vmess://abc", std::nullopt, "Unsupported link format: Vmess://abc"},
    {"SS://YWVz", std::nullopt, "Unsupported link format: SS://YWVz"},
    {"vless:/", std::nullopt, "Unsupported link format: vless:/"},
    {"http://example.com/sub", std::nullopt, "Unsupported link format: http://example.com/s"},
    // Any JSON value is a custom server.
    {"42", Protocol::custom, ""},
    {"true", Protocol::custom, ""},
    {"null", Protocol::custom, ""},
    {"[1,2]", Protocol::custom, ""},
    {"\"text\"", Protocol::custom, ""},
    {" {\"outbounds\": []}\n", Protocol::custom, ""},
    {"[1] x", std::nullopt, "Unsupported link format: [1] x"},
    {"{\"a\":1}}", std::nullopt, "Unsupported link format: {\"a\":1}}"},
    {std::string("42\0x", 4), std::nullopt, std::string("Unsupported link format: 42\0x", 29)},  // no JSON text
    {"", std::nullopt, "Unsupported link format: "},
    {" \t\n", std::nullopt, "Unsupported link format: "},
    // The excerpt: at most 20 bytes, never half a character.
    {"abcdefghijklmnopqrst", std::nullopt, "Unsupported link format: abcdefghijklmnopqrst"},
    {"abcdefghijklmnopqrs\u20actuvwxyz0123", std::nullopt, "Unsupported link format: abcdefghijklmnopqrs"},
    {"abcdefghijklmnopq\u20acxyz", std::nullopt, "Unsupported link format: abcdefghijklmnopq\u20ac"},
    {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1FA\U0001F1F8", std::nullopt,
     "Unsupported link format: \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1FA"},
};

TEST(Dispatcher, HandsEachTextToItsParser) {
  for (const auto& row : dispatch_rows) {
    SCOPED_TRACE("text: " + row.text);
    const auto result = parse_share_link(row.text);
    if (row.protocol) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->protocol, *row.protocol);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), row.error);
    }
  }
}

TEST(Dispatcher, CustomServersKeepTheTrimmedTextAndFindTheirName) {
  const auto named = [](std::string_view text) { return parse_share_link(text).value().name; };
  EXPECT_EQ(named("{\"remarks\": 5, \"name\": \"A\"}"), "A");
  EXPECT_EQ(named("{\"remark\": \"B\"}"), "B");
  EXPECT_EQ(named("{\"remark\": \"B\", \"name\": \"N\", \"remarks\": \"R\"}"), "R");
  EXPECT_EQ(named("{\"name\": null}"), "Custom Config");
  EXPECT_EQ(named("[{\"name\": \"inside\"}]"), "Custom Config");
  EXPECT_EQ(named("\"name\""), "Custom Config");

  const auto server = parse_share_link("\u00a0 [1,2] \n").value();
  EXPECT_EQ(server.json_config, "[1,2]");
  EXPECT_EQ(server.address, "custom-json");
  EXPECT_EQ(server.method, "json");
  EXPECT_EQ(server.port, 0);
}

TEST(Dispatcher, CustomJsonErrorsNameTheReader) {
  const auto result = parse_custom_json_server("{\"a\":");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "Invalid JSON: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal "
            "at line 1 column 6");
  EXPECT_TRUE(parse_custom_json_server("\u2003{}\u2003").has_value());
}

TEST(Dispatcher, ReadsStrayBytesAsReplacementCharacters) {
  EXPECT_EQ(parse_share_link("ss://m:p@h\xff.example:1").value().address, "h\uFFFD.example");
  EXPECT_EQ(parse_share_link("\xc3(").error(), "Unsupported link format: \uFFFD(");
}

TEST(Dispatcher, EveryServerGetsItsOwnId) {
  const auto a = parse_share_link("trojan://p@h.example").value();
  const auto b = parse_share_link("trojan://p@h.example").value();
  EXPECT_NE(a.id, b.id);
}

TEST(UrlFormRules, NameAndQueryDecoding) {
  const auto name = [](std::string_view link) { return parse_share_link(link).value().name; };
  EXPECT_EQ(name("trojan://p@h#"), "");
  EXPECT_EQ(name("trojan://p@h#My%20Server"), "My Server");
  EXPECT_EQ(name("trojan://p@h#a+b"), "a+b");
  EXPECT_EQ(name("trojan://p@h#%F0%9F%87"), "\uFFFD");
  EXPECT_EQ(name("trojan://p@h"), "Trojan Server");

  const auto sni = [](std::string_view link) { return parse_share_link(link).value().tls.server_name; };
  EXPECT_EQ(sni("trojan://p@h?sni=a+b"), "a b");
  EXPECT_EQ(sni("trojan://p@h?sni=%2B"), "+");
  EXPECT_EQ(sni("trojan://p@h?sni=first&sni=second"), "first");
  EXPECT_EQ(sni("trojan://p@h?sni="), "");
  EXPECT_EQ(sni("trojan://p@h?other=1"), std::nullopt);

  const auto alpn = [](std::string_view link) { return parse_share_link(link).value().tls.alpn; };
  EXPECT_EQ(alpn("trojan://p@h?alpn=h2,,http/1.1"), (std::vector<std::string>{"h2", "", "http/1.1"}));
  EXPECT_EQ(alpn("trojan://p@h?alpn=h2,%20http/1.1"), (std::vector<std::string>{"h2", " http/1.1"}));
  EXPECT_EQ(alpn("trojan://p@h?alpn="), (std::vector<std::string>{""}));
}

TEST(SharedOperations, SplitHostPort) {
  using Pair = std::pair<std::string, std::uint16_t>;
  EXPECT_EQ(split_host_port("[::1]:443").value(), (Pair{"[::1]", 443}));
  EXPECT_EQ(split_host_port(" h.example:+80\u00a0").value(), (Pair{"h.example", 80}));
  EXPECT_EQ(split_host_port("a:b:8388").value(), (Pair{"a:b", 8388}));
  EXPECT_EQ(split_host_port("h.example:").error(), "cannot parse integer from empty string");
  EXPECT_EQ(split_host_port("h.example:65536").error(), "number too large to fit in target type");
  EXPECT_EQ(split_host_port("  h.example ").error(), "Cannot parse host:port from 'h.example'");
}

TEST(SharedOperations, JsonFieldsAndItems) {
  const auto object = nlohmann::json::parse(R"({"add":1,"id":"x","n":null,"list":["a",1,null,["b"],"c"]})");
  EXPECT_EQ(required_json_field(object, "id").value(), "x");
  EXPECT_EQ(required_json_field(object, "add").error(), "Missing field: add");
  EXPECT_EQ(required_json_field(object, "n").error(), "Missing field: n");
  EXPECT_EQ(required_json_field(object, "none").error(), "Missing field: none");
  EXPECT_EQ(required_json_field(nlohmann::json::parse("[\"add\"]"), "add").error(), "Missing field: add");
  EXPECT_EQ(json_string_items(object.at("list")), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(json_string_items(nlohmann::json::array()).empty());
}

TEST(SharedOperations, SplitTrimmedList) {
  EXPECT_EQ(split_trimmed_list("a, ,b,"), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(split_trimmed_list(""), (std::vector<std::string>{""}));
  EXPECT_EQ(split_trimmed_list("\u00a0x\u3000,y"), (std::vector<std::string>{"x", "y"}));
}

}  // namespace
