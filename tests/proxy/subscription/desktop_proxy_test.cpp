// Downloads and the desktop's proxy settings: GNOME's settings on GLib's keyfile backend in a
// private home, read through GIO's proxy resolver, with test servers playing origin and proxy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/desktop_proxy.hpp"
#include "proxy/subscription/download.hpp"
#include "runtime/runtime.hpp"
#include "test_http_server.hpp"

namespace vorna::proxy::subscription {
namespace {

using ::testing::StartsWith;
using namespace vorna::proxy::subscription::testing;
using platform::ProxyChoice;

constexpr std::string_view two_links =
    "vless://5f1c8f3e-3a4b-4c2d-9e8f-0a1b2c3d4e5f@one.example:443?security=tls#One\n"
    "trojan://secret@two.example:8443#Two\n";

void clear_proxy_environment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY", "GIO_USE_PROXY_RESOLVER"}) {
    unsetenv(name);
  }
}

TEST(DesktopProxy, TheResolversAnswersBecomeWhatCurlReads) {
  struct Case {
    std::vector<std::string> answers;
    ProxyChoice::Kind kind;
    std::string uri;
  };
  const std::vector<Case> cases = {
      {{}, ProxyChoice::Kind::direct, ""},
      {{"direct://"}, ProxyChoice::Kind::direct, ""},
      {{"http://user:pw@10.0.0.1:3128"}, ProxyChoice::Kind::proxy, "http://user:pw@10.0.0.1:3128"},
      {{"HTTPS://p.example:443"}, ProxyChoice::Kind::proxy, "https://p.example:443"},
      // GNOME's SOCKS host and GIO's SOCKS 5 both hand the host name to the proxy.
      {{"socks://127.0.0.1:1080"}, ProxyChoice::Kind::proxy, "socks5h://127.0.0.1:1080"},
      {{"socks5://127.0.0.1:1080", "socks4a://127.0.0.1:1080"}, ProxyChoice::Kind::proxy, "socks5h://127.0.0.1:1080"},
      {{"socks4://127.0.0.1:1080"}, ProxyChoice::Kind::proxy, "socks4://127.0.0.1:1080"},
      // What curl cannot use is passed over, in the resolver's order.
      {{"ftp://f.example:21", "rtsp://r.example", "http://"}, ProxyChoice::Kind::direct, ""},
      {{"ftp://f.example:21", "socks4a://s.example:9"}, ProxyChoice::Kind::proxy, "socks4a://s.example:9"},
      {{"direct://", "http://p.example:8080"}, ProxyChoice::Kind::direct, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::PrintToString(test.answers));
    ProxyChoice choice = platform::choose_from_resolver_answers(test.answers);
    EXPECT_EQ(choice.kind, test.kind);
    EXPECT_EQ(choice.uri, test.uri);
  }
}

TEST(DesktopProxy, TheEnvironmentWinsAsCurlReadsIt) {
  clear_proxy_environment();
  EXPECT_FALSE(platform::environment_names_proxy("http"));
  setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);  // never read by curl
  EXPECT_FALSE(platform::environment_names_proxy("http"));
  setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  EXPECT_FALSE(platform::environment_names_proxy("http"));
  EXPECT_TRUE(platform::environment_names_proxy("https"));
  setenv("ALL_PROXY", "", 1);  // empty names nothing
  EXPECT_FALSE(platform::environment_names_proxy("http"));
  setenv("all_proxy", "socks5h://127.0.0.1:9", 1);
  EXPECT_TRUE(platform::environment_names_proxy("http"));
  clear_proxy_environment();
}

// One process, one set of desktop settings: GIO reads the backend and picks its resolver once.
TEST(DesktopProxy, DownloadsGoThroughTheProxyOfTheGnomeSettings) {
  clear_proxy_environment();
  TempDir home;
  TestHttpServer origin({{"/list", {.body = std::string(two_links)}}});
  TestHttpServer proxy({{"/list", {.body = std::string(two_links)}}});
  TestHttpServer environment_proxy({{"/list", {.body = std::string(two_links)}}});

  // The settings a user makes in GNOME's network panel: manual, an HTTP proxy, no exception
  // for loopback addresses but one for the name "localhost".
  std::filesystem::create_directories(home / "config/glib-2.0/settings");
  vorna::testing::write_bytes(home / "config/glib-2.0/settings/keyfile",
                              "[system/proxy]\nmode='manual'\nignore-hosts=['localhost']\n\n"
                              "[system/proxy/http]\nhost='127.0.0.1'\nport=" +
                                  std::to_string(proxy.port()) + "\n");
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("GSETTINGS_BACKEND", "keyfile", 1);
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);

  auto chosen = platform::proxy_for_url(origin.url("/list"), "http");
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->kind, ProxyChoice::Kind::proxy);

  // On the runtime's blocking pool, as the commands download.
  runtime::Runtime runtime;
  runtime::Context context = runtime.context();
  auto through = runtime::block_on(context.executor,
                                   fetch_subscription(context.blocking, origin.url("/list"), std::nullopt, false));
  ASSERT_TRUE(through) << through.error();
  EXPECT_EQ(through->servers.size(), 2u);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_THAT(proxy.requests()[0], StartsWith("GET " + origin.url("/list") + " HTTP/1.1\r\n"));
  EXPECT_TRUE(origin.requests().empty());

  // A host the settings except goes direct.
  const std::string by_name = "http://localhost:" + std::to_string(origin.port()) + "/list";
  auto direct = fetch_subscription_blocking(by_name, std::nullopt, std::nullopt);
  ASSERT_TRUE(direct) << direct.error();
  ASSERT_EQ(origin.requests().size(), 1u);
  EXPECT_THAT(origin.requests()[0], StartsWith("GET /list HTTP/1.1\r\n"));
  EXPECT_EQ(proxy.requests().size(), 1u);

  // A proxy variable of the environment comes before the desktop's settings.
  setenv("http_proxy", environment_proxy.url("").c_str(), 1);
  auto by_environment = fetch_subscription_blocking(origin.url("/list"), std::nullopt, std::nullopt);
  unsetenv("http_proxy");
  ASSERT_TRUE(by_environment) << by_environment.error();
  EXPECT_EQ(environment_proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(origin.requests().size(), 1u);
}

}  // namespace
}  // namespace vorna::proxy::subscription
