#include <gtest/gtest.h>

#include "system/admin.hpp"
#include "system/gnome_plan.hpp"
#include "system/kde_plan.hpp"
#include "system/kept_proxy.hpp"
#include "system/proxy_setter.hpp"
#include "system/windows_plan.hpp"

namespace vorna::system {
namespace {

using Arguments = std::vector<std::string>;
const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

TEST(WindowsPlan, RegRunsOfTheProxySwitch) {
  EXPECT_EQ(windows_plan::bypass_list.size(), 182u);
  auto runs = windows_plan::enable_runs("127.0.0.1", 10809);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], (Arguments{"add", key, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f"}));
  EXPECT_EQ(runs[1], (Arguments{"add", key, "/v", "ProxyServer", "/t", "REG_SZ", "/d", "127.0.0.1:10809", "/f"}));
  EXPECT_EQ(runs[2], (Arguments{"add", key, "/v", "ProxyOverride", "/t", "REG_SZ", "/d",
                                "localhost;127.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;"
                                "172.22.*;172.23.*;172.24.*;172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;"
                                "172.30.*;172.31.*;192.168.*;<local>",
                                "/f"}));
  EXPECT_EQ(windows_plan::enable_runs("127.0.0.1", 65535)[1][7], "127.0.0.1:65535");
  EXPECT_EQ(windows_plan::enable_runs("127.0.0.1", 80)[1][7], "127.0.0.1:80");
  EXPECT_EQ(windows_plan::disable_run(), (Arguments{"add", key, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "0", "/f"}));
}

TEST(WindowsPlan, RestartDoublesEveryKindOfSingleQuote) {
  struct Case {
    std::string path;
    std::string command;
  };
  const std::vector<Case> cases{
      {"C:\\Program Files\\Vorna\\vorna.exe", "Start-Process 'C:\\Program Files\\Vorna\\vorna.exe' -Verb RunAs"},
      {"C:\\Users\\O'Brien\\vorna.exe", "Start-Process 'C:\\Users\\O''Brien\\vorna.exe' -Verb RunAs"},
      // U+2018, U+2019, U+201A, U+201B: PowerShell closes a single-quoted string on each.
      {"C:\\a\u2018b\u2019c\u201Ad\u201Be\\x.exe",
       "Start-Process 'C:\\a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be\\x.exe' -Verb RunAs"},
      // Double quotes (U+201C), dollar signs and backticks mean nothing inside single quotes.
      {"C:\\$env`\"\u201C\\x.exe", "Start-Process 'C:\\$env`\"\u201C\\x.exe' -Verb RunAs"},
      {"''", "Start-Process '''''' -Verb RunAs"},
  };
  for (const auto& [path, command] : cases)
    EXPECT_EQ(windows_plan::restart_arguments(path), (Arguments{"-Command", command})) << path;
  // A lone lead byte at the end is not a quote and is kept.
  EXPECT_EQ(windows_plan::single_quoted_body("a\xE2\x80"), "a\xE2\x80");
}

TEST(GnomePlan, ArgumentListsOfTheSwitch) {
  EXPECT_EQ(gnome_plan::bypass_list(),
            "['localhost', '127.0.0.0/8', '::1', '10.0.0.0/8', '172.16.0.0/12', '192.168.0.0/16']");
  auto runs = gnome_plan::apply_runs(gnome_plan::ours("127.0.0.1", 10809));
  const std::vector<Arguments> expected{
      {"set", "org.gnome.system.proxy.http", "host", "'127.0.0.1'"},
      {"set", "org.gnome.system.proxy.http", "port", "10809"},
      {"set", "org.gnome.system.proxy.https", "host", "'127.0.0.1'"},
      {"set", "org.gnome.system.proxy.https", "port", "10809"},
      {"set", "org.gnome.system.proxy", "ignore-hosts", gnome_plan::bypass_list()},
      {"set", "org.gnome.system.proxy", "mode", "'manual'"},
  };
  EXPECT_EQ(runs, expected);
  EXPECT_EQ(gnome_plan::apply_runs(gnome_plan::off()),
            (std::vector<Arguments>{{"set", "org.gnome.system.proxy", "mode", "'none'"}}));
  EXPECT_EQ(gnome_plan::get_arguments(gnome_plan::http_port_key), (Arguments{"get", "org.gnome.system.proxy.http", "port"}));
  EXPECT_EQ(gnome_plan::gvariant_string("a'b\\c"), "'a\\'b\\\\c'");
}

TEST(KdePlan, KeysOfTheProxySwitch) {
  auto ours = kde_plan::ours("127.0.0.1", 10809);
  EXPECT_EQ(ours, (ProxyValues{{"ProxyType", "1"},
                               {"httpProxy", "http://127.0.0.1 10809"},
                               {"httpsProxy", "http://127.0.0.1 10809"},
                               {"NoProxyFor", "localhost,127.0.0.0/8,::1,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16"},
                               {"ReversedException", "false"}}));
  EXPECT_EQ(kde_plan::names.back(), "ProxyType");
  const Arguments key{"--file", "kioslaverc", "--group", "Proxy Settings", "--key", "httpProxy"};
  auto with = [&key](std::vector<std::string> rest) {
    auto all = key;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  EXPECT_EQ(kde_plan::read_arguments("httpProxy"), with({"--default", std::string(kde_plan::not_set)}));
  EXPECT_EQ(kde_plan::write_arguments("httpProxy", "-x"), with({"--", "-x"}));
  EXPECT_EQ(kde_plan::write_arguments("httpProxy", std::nullopt), with({"--delete"}));
}

TEST(ProxyDesktop, TheDesktopsSettingsWhereTheyCanBeWritten) {
  struct Case {
    std::string_view desktop;
    bool kde_tools;
    bool gnome_schema;
    ProxyDesktop chosen;
  };
  const std::vector<Case> cases{
      {"KDE", true, true, ProxyDesktop::kde},       {"ubuntu:KDE", true, false, ProxyDesktop::kde},
      {"KDE", false, true, ProxyDesktop::none},     {"KDE", false, false, ProxyDesktop::none},
      {"GNOME", true, true, ProxyDesktop::gnome},   {"ubuntu:GNOME", false, true, ProxyDesktop::gnome},
      {"GNOME", true, false, ProxyDesktop::none},   {"X-Cinnamon", false, true, ProxyDesktop::gnome},
      {"XFCE", true, true, ProxyDesktop::none},     {"X-KDE-ish", true, true, ProxyDesktop::none},
      {"", true, true, ProxyDesktop::none},         {"sway", false, true, ProxyDesktop::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_proxy_desktop(c.desktop, c.kde_tools, c.gnome_schema), c.chosen) << c.desktop;
}

TEST(KeptSettings, RoundTripAndRefuseDamage) {
  ProxyValues values{{"mode", "'manual'"},     {"http_host", "'proxy.corp'"},      {"http_port", "3128"},
                     {"https_host", "\"it's\""}, {"https_port", "0"},              {"ignore_hosts", "['corp.example']"}};
  EXPECT_EQ(read_saved_settings(saved_settings_text(values), gnome_plan::names), values);
  // A value not set at all (KDE) is kept as null.
  ProxyValues kde{{"ProxyType", "2"}, {"httpProxy", std::nullopt}, {"httpsProxy", ""}, {"NoProxyFor", std::nullopt},
                  {"ReversedException", "true"}};
  EXPECT_EQ(read_saved_settings(saved_settings_text(kde), kde_plan::names), kde);
  // A file of the other desktop lacks the names.
  EXPECT_EQ(read_saved_settings(saved_settings_text(kde), gnome_plan::names), std::nullopt);
  for (std::string_view damaged :
       {"", "[]", "{\"mode\": \"'none'\"}", "{\"mode\": 1, \"http_host\": \"\", \"http_port\": \"\", \"https_host\": \"\", "
                                             "\"https_port\": \"\", \"ignore_hosts\": \"\"}",
        "{\"mode\": \"'none'\"", "\xEF\xBB\xBF{}"})
    EXPECT_EQ(read_saved_settings(damaged, gnome_plan::names), std::nullopt) << damaged;
}

TEST(RestartAsAdmin, NamesTheCommandForTheSingBoxFound) {
  EXPECT_EQ(restart_as_admin_message(std::filesystem::path("/opt/vorna/resources/sing-box")),
            "Restarting as administrator is not available on Linux. To use TUN mode, run: sudo setcap "
            "cap_net_admin+ep /opt/vorna/resources/sing-box");
  EXPECT_EQ(restart_as_admin_message(std::nullopt),
            "Restarting as administrator is not available on Linux. To use TUN mode, install sing-box and give it "
            "the cap_net_admin capability.");
}

}  // namespace
}  // namespace vorna::system
