// Downloads on desktops other than GNOME: KDE Plasma's kioslaverc (written with kwriteconfig5,
// as Plasma's own settings write it), a desktop set by hand, and a desktop that keeps GNOME's
// settings without naming GNOME. Test servers play origin and proxies; GNOME's keys on GLib's
// keyfile backend point at a decoy that only a wrong choice would reach.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "proxy/subscription/download.hpp"
#include "test_http_server.hpp"

namespace vorna::proxy::subscription {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace vorna::proxy::subscription::testing;

Route list() { return {.body = std::string(two_links)}; }

// A home of the test's own: its configuration folder holds kioslaverc and GNOME's keys.
class OtherDesktops : public ::testing::Test {
 protected:
  OtherDesktops() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY", "GIO_USE_PROXY_RESOLVER", "KDE_FULL_SESSION"})
      unsetenv(name);
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    std::filesystem::create_directories(home_ / "config/glib-2.0/settings");
    vorna::testing::write_bytes(home_ / "config/glib-2.0/settings/keyfile",
                                "[system/proxy]\nmode='manual'\nignore-hosts=@as []\n\n[system/proxy/http]\n"
                                "host='127.0.0.1'\nport=" +
                                    std::to_string(decoy_.port()) + "\n");
  }
  ~OtherDesktops() override {
    unsetenv("http_proxy");
    unsetenv("XDG_CURRENT_DESKTOP");
  }

  void kde_set(const std::string& key, const std::string& value) {
    ASSERT_TRUE(run_program({"kwriteconfig5", "--file", "kioslaverc", "--group", "Proxy Settings", "--key", key, "--",
                             value}))
        << key;
  }
  static FetchResult fetch(const std::string& url) {
    return fetch_subscription_blocking(url, std::nullopt, std::nullopt);
  }

  TempDir home_;
  TestHttpServer origin_{{{"/list", list()}}};
  TestHttpServer proxy_{{{"/list", list()}}};
  TestHttpServer decoy_{{{"/list", list()}}};
};

TEST_F(OtherDesktops, KdeDownloadsGoThroughTheProxyOfKioslaverc) {
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  kde_set("ProxyType", "1");
  kde_set("httpProxy", "http://127.0.0.1 " + std::to_string(proxy_.port()));
  kde_set("NoProxyFor", "localhost");

  auto through = fetch(origin_.url("/list"));
  ASSERT_TRUE(through) << through.error();
  EXPECT_EQ(through->servers.size(), 2u);
  ASSERT_EQ(proxy_.requests().size(), 1u);
  EXPECT_THAT(proxy_.requests()[0], StartsWith("GET " + origin_.url("/list") + " HTTP/1.1\r\n"));
  EXPECT_TRUE(origin_.requests().empty());

  // A host of NoProxyFor goes direct; with ReversedException only such hosts use the proxy.
  const std::string by_name = "http://localhost:" + std::to_string(origin_.port()) + "/list";
  ASSERT_TRUE(fetch(by_name));
  EXPECT_EQ(origin_.requests().size(), 1u);
  kde_set("ReversedException", "true");
  ASSERT_TRUE(fetch(by_name));
  ASSERT_TRUE(fetch(origin_.url("/list")));
  EXPECT_EQ(proxy_.requests().size(), 2u);
  EXPECT_EQ(origin_.requests().size(), 2u);
  kde_set("ReversedException", "false");

  // The environment still comes first.
  TestHttpServer environment_proxy({{"/list", list()}});
  setenv("http_proxy", environment_proxy.url("").c_str(), 1);
  ASSERT_TRUE(fetch(origin_.url("/list")));
  unsetenv("http_proxy");
  EXPECT_EQ(environment_proxy.requests().size(), 1u);

  // Proxy type 0: direct. A configuration script: refused rather than sent around it.
  kde_set("ProxyType", "0");
  ASSERT_TRUE(fetch(origin_.url("/list")));
  EXPECT_EQ(origin_.requests().size(), 3u);
  kde_set("ProxyType", "2");
  auto scripted = fetch(origin_.url("/list"));
  ASSERT_FALSE(scripted);
  EXPECT_THAT(scripted.error(), HasSubstr("configuration script (PAC)"));
  EXPECT_EQ(proxy_.requests().size(), 2u);
  EXPECT_EQ(origin_.requests().size(), 3u);
  EXPECT_TRUE(decoy_.requests().empty());
}

TEST_F(OtherDesktops, ByHandDesktopsHonourTheEnvironmentElseGoDirect) {
  for (const char* desktop : {"XFCE", "sway", "Enlightenment", ""}) {
    SCOPED_TRACE(desktop);
    setenv("XDG_CURRENT_DESKTOP", desktop, 1);
    const auto before = origin_.requests().size();
    ASSERT_TRUE(fetch(origin_.url("/list")));
    EXPECT_EQ(origin_.requests().size(), before + 1);

    TestHttpServer environment_proxy({{"/list", list()}});
    setenv("http_proxy", environment_proxy.url("").c_str(), 1);
    auto through = fetch(origin_.url("/list"));
    unsetenv("http_proxy");
    ASSERT_TRUE(through) << through.error();
    ASSERT_EQ(environment_proxy.requests().size(), 1u);
    EXPECT_THAT(environment_proxy.requests()[0], StartsWith("GET " + origin_.url("/list") + " HTTP/1.1\r\n"));
    EXPECT_EQ(origin_.requests().size(), before + 1);
  }
  EXPECT_TRUE(decoy_.requests().empty());
}

// The only test of this process that asks GIO: it chooses its default resolver once, from the
// desktop list it sees first.
TEST_F(OtherDesktops, DesktopsKeepingGnomesSettingsWithoutItsNameFollowThem) {
  setenv("XDG_CURRENT_DESKTOP", "X-Cinnamon", 1);
  auto through = fetch(origin_.url("/list"));
  ASSERT_TRUE(through) << through.error();
  EXPECT_EQ(decoy_.requests().size(), 1u);
  EXPECT_TRUE(origin_.requests().empty());
}

}  // namespace
}  // namespace vorna::proxy::subscription
