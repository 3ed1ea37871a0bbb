// The out-of-line optional holder: std::optional's behaviour, a deep copy, one pointer's size,
// and the JSON forms of a server whose blocks live in one.

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "model/boxed.hpp"
#include "model/json_forms.hpp"
#include "model/server.hpp"

namespace vorna::model {
namespace {

static_assert(sizeof(Boxed<TunSettings>) == sizeof(void*));

TEST(Boxed, BehavesAsAnOptional) {
  Boxed<WsSettings> box;
  EXPECT_FALSE(box.has_value());
  EXPECT_FALSE(box);
  EXPECT_TRUE(box == std::nullopt);
  EXPECT_THROW((void)box.value(), std::bad_optional_access);
  EXPECT_EQ(box.value_or(WsSettings{"/fallback", std::nullopt}).path, "/fallback");

  box = WsSettings{"/ws", "cdn.example.com"};
  ASSERT_TRUE(box);
  EXPECT_EQ(box->path, "/ws");
  EXPECT_EQ((*box).host, "cdn.example.com");
  EXPECT_EQ(box.value().path, "/ws");
  EXPECT_TRUE(box == (WsSettings{"/ws", "cdn.example.com"}));
  EXPECT_FALSE(box == (WsSettings{"/other", "cdn.example.com"}));

  box.emplace().path = "/fresh";
  EXPECT_EQ(box->path, "/fresh");
  EXPECT_EQ(box->host, std::nullopt);  // emplace starts from a new value

  box = std::nullopt;
  EXPECT_FALSE(box);
  box.emplace(WsSettings{"/again", std::nullopt});
  box.reset();
  EXPECT_FALSE(box);

  std::optional<WsSettings> inline_value = WsSettings{"/from-optional", std::nullopt};
  Boxed<WsSettings> from_optional = inline_value;
  ASSERT_TRUE(from_optional);
  EXPECT_EQ(from_optional->path, "/from-optional");
  EXPECT_FALSE(Boxed<WsSettings>(std::optional<WsSettings>()));
}

TEST(Boxed, CopiesAreDeepAndComparedByValue) {
  struct Case {
    Boxed<WireGuardSettings> a, b;
    bool equal;
  };
  WireGuardSettings one;
  one.private_key = "key";
  one.peers.emplace_back().address = "wg.example.org";
  WireGuardSettings other = one;
  other.peers[0].address = "other.example.org";
  const Case cases[] = {
      {{}, {}, true},
      {one, {}, false},
      {{}, one, false},
      {one, one, true},
      {one, other, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
    EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << "case " << i;
  }

  Boxed<WireGuardSettings> source = one;
  Boxed<WireGuardSettings> copy = source;
  ASSERT_TRUE(copy);
  EXPECT_NE(&*copy, &*source);
  copy->peers[0].address = "changed";
  EXPECT_EQ(source->peers[0].address, "wg.example.org");

  Boxed<WireGuardSettings> assigned;
  assigned = source;  // into an empty holder
  EXPECT_EQ(assigned, source);
  assigned->private_key = "changed";
  EXPECT_EQ(source->private_key, "key");
  assigned = Boxed<WireGuardSettings>();  // an empty one empties it
  EXPECT_FALSE(assigned);
  const Boxed<WireGuardSettings>& self = source;
  source = self;
  EXPECT_EQ(source->private_key, "key");

  Boxed<WireGuardSettings> moved = std::move(source);
  EXPECT_TRUE(moved);
  EXPECT_FALSE(source);  // NOLINT(bugprone-use-after-move): a moved-from holder is empty
}

// A server carrying every block reads and writes back the same, and its copy shares none of
// them.
TEST(Boxed, ServerBlocksKeepTheirJsonForm) {
  Server server;
  server.id = "id";
  server.ssh_settings.emplace().user = "root";
  server.wireguard_settings.emplace().private_key = "k";
  server.tun_settings.emplace().interface_name = "tun0";
  server.ws = WsSettings{"/ws", std::nullopt};
  server.grpc = GrpcSettings{"svc"};
  server.xhttp = XHttpSettings{std::nullopt, "/x", "auto"};
  server.httpupgrade = HttpUpgradeSettings{"h", "/u"};
  server.kcp = KcpSettings{"none", "seed"};
  server.quic = QuicSettings{"none", "aes-128-gcm", "k"};
  const std::string text = to_pretty_json(server);
  auto read = from_json_text<Server>(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, server);
  EXPECT_EQ(to_pretty_json(*read), text);

  Server copy = server;
  copy.tun_settings->interface_name = "tun1";
  copy.quic.reset();
  EXPECT_EQ(server.tun_settings->interface_name, "tun0");
  EXPECT_TRUE(server.quic);

  // An absent block is written as null and reads back absent.
  Server bare;
  bare.id = "bare";
  const std::string bare_text = to_pretty_json(bare);
  EXPECT_NE(bare_text.find("\"tun_settings\": null"), std::string::npos);
  auto bare_read = from_json_text<Server>(bare_text);
  ASSERT_TRUE(bare_read) << bare_read.error();
  EXPECT_FALSE(bare_read->ws);
  EXPECT_FALSE(bare_read->tun_settings);
  EXPECT_EQ(*bare_read, bare);
}

}  // namespace
}  // namespace vorna::model
