// Downloads and the desktop's proxy settings: GNOME's settings on GLib's keyfile backend in a
// private home, read through GIO's proxy resolver, with test servers playing origin and proxy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/desktop_proxy.hpp"
#include "platform/kde_proxy_choice.hpp"
#include "proxy/subscription/download.hpp"
#include "runtime/runtime.hpp"
#include "test_http_server.hpp"

namespace vorna::proxy::subscription {
namespace {

using ::testing::StartsWith;
using namespace vorna::proxy::subscription::testing;
using platform::ProxyChoice;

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

TEST(DesktopProxy, KdeSettingsAsKioAppliesThem) {
  using Values = platform::kioslaverc::Values;
  const Values manual{{"ProxyType", "1"},
                      {"httpProxy", "http://192.0.2.1 3128"},
                      {"httpsProxy", "http://192.0.2.2 3129"},
                      {"socksProxy", std::nullopt},
                      {"NoProxyFor", "localhost,.corp.example, intra.example,198.51.100.0/24,2001:db8::/32"},
                      {"ReversedException", "false"}};
  auto with = [](Values values, std::map<std::string, std::optional<std::string>> changes) {
    for (auto& [key, value] : changes) values[key] = value;
    return values;
  };
  struct Case {
    std::string name;
    Values values;
    std::string scheme;
    std::string host;
    ProxyChoice::Kind kind;
    std::string uri;
  };
  const std::vector<Case> cases = {
      {"manual http", manual, "http", "list.example", ProxyChoice::Kind::proxy, "http://192.0.2.1:3128"},
      {"manual https", manual, "https", "list.example", ProxyChoice::Kind::proxy, "http://192.0.2.2:3129"},
      {"exception by name", manual, "http", "LOCALHOST", ProxyChoice::Kind::direct, ""},
      {"exception below a dotted name", manual, "http", "a.corp.example", ProxyChoice::Kind::direct, ""},
      {"a dotted name is not itself", manual, "http", "corp.example", ProxyChoice::Kind::proxy,
       "http://192.0.2.1:3128"},
      {"exception and the names below it", manual, "http", "www.intra.example", ProxyChoice::Kind::direct, ""},
      {"no match inside a label", manual, "http", "myintra.example", ProxyChoice::Kind::proxy,
       "http://192.0.2.1:3128"},
      {"exception by range", manual, "http", "198.51.100.7", ProxyChoice::Kind::direct, ""},
      {"outside the range", manual, "http", "203.0.113.7", ProxyChoice::Kind::proxy, "http://192.0.2.1:3128"},
      {"IPv6 range, bracketed host", manual, "http", "[2001:db8::5]", ProxyChoice::Kind::direct, ""},
      {"reversed: only the listed use the proxy", with(manual, {{"ReversedException", "true"}}), "http",
       "a.corp.example", ProxyChoice::Kind::proxy, "http://192.0.2.1:3128"},
      {"reversed: the rest go direct", with(manual, {{"ReversedException", "true"}}), "http", "list.example",
       ProxyChoice::Kind::direct, ""},
      {"host:port without a scheme", with(manual, {{"httpProxy", "192.0.2.9:8080"}}), "http", "list.example",
       ProxyChoice::Kind::proxy, "http://192.0.2.9:8080"},
      {"SOCKS when the scheme has none", with(manual, {{"httpProxy", ""}, {"socksProxy", "socks://192.0.2.3 1080"}}),
       "http", "list.example", ProxyChoice::Kind::proxy, "socks5h://192.0.2.3:1080"},
      {"nothing set for the scheme", with(manual, {{"httpsProxy", std::nullopt}}), "https", "list.example",
       ProxyChoice::Kind::direct, ""},
      {"type 0", with(manual, {{"ProxyType", "0"}}), "http", "list.example", ProxyChoice::Kind::direct, ""},
      {"type not set", with(manual, {{"ProxyType", std::nullopt}}), "http", "list.example", ProxyChoice::Kind::direct,
       ""},
      {"type 4: the variables the keys name",
       with(manual, {{"ProxyType", "4"}, {"httpProxy", "OFFICE_PROXY"}, {"NoProxyFor", "OFFICE_EXCEPTIONS"}}), "http",
       "list.example", ProxyChoice::Kind::proxy, "http://192.0.2.4:8080"},
      {"type 4: an exception of the named variable",
       with(manual, {{"ProxyType", "4"}, {"httpProxy", "OFFICE_PROXY"}, {"NoProxyFor", "OFFICE_EXCEPTIONS"}}), "http",
       "a.office.example", ProxyChoice::Kind::direct, ""},
      {"type 4: a variable not set", with(manual, {{"ProxyType", "4"}, {"httpProxy", "UNSET_PROXY"}}), "http",
       "list.example", ProxyChoice::Kind::direct, ""},
  };
  auto variable = [](const std::string& name) -> std::optional<std::string> {
    if (name == "OFFICE_PROXY") return "http://192.0.2.4:8080";
    if (name == "OFFICE_EXCEPTIONS") return ".office.example";
    return std::nullopt;
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto choice = platform::choose_from_kde_settings(test.values, test.scheme, test.host, variable);
    ASSERT_TRUE(choice) << choice.error();
    EXPECT_EQ(choice->kind, test.kind);
    EXPECT_EQ(choice->uri, test.uri);
  }
  // What downloads cannot follow is refused, never sent around the proxy.
  for (std::string type : {"2", "3", "7"}) {
    auto refused = platform::choose_from_kde_settings(with(manual, {{"ProxyType", type}}), "http", "a.example", variable);
    ASSERT_FALSE(refused) << type;
    EXPECT_THAT(refused.error(), ::testing::HasSubstr("KDE's proxy settings")) << type;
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

  auto chosen = platform::proxy_for_url(origin.url("/list"), "http", "127.0.0.1");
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
