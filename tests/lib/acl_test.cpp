#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/acl.hpp"

namespace vorna::shell::acl {
namespace {

std::set<std::string> allowed_of(std::string_view plugin) {
  std::set<std::string> commands;
  const std::string prefix = "plugin:" + std::string(plugin) + "|";
  for (const auto& [key, entries] : resolved_table().allowed)
    if (key.starts_with(prefix)) commands.insert(key.substr(prefix.size()));
  return commands;
}

TEST(AclCatalogue, HoldsTwelveManifestsOfAllowAndDenyPairs) {
  const std::map<std::string, std::size_t> commands_per_manifest{
      {"core", 0},       {"core:app", 14},      {"core:event", 4}, {"core:image", 5},
      {"core:menu", 22}, {"core:path", 8},      {"core:resources", 1}, {"core:tray", 11},
      {"core:webview", 18}, {"core:window", 76}, {"deep-link", 6},  {"shell", 5}};
  std::size_t permissions = 0;
  ASSERT_EQ(catalogue().size(), commands_per_manifest.size());
  for (const auto& [key, manifest] : catalogue()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(commands_per_manifest.contains(key));
    EXPECT_EQ(manifest.permissions.size(), 2 * commands_per_manifest.at(key));
    ASSERT_TRUE(manifest.default_set.has_value());
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_TRUE(manifest.permission_sets.empty());
    for (const auto& [id, permission] : manifest.permissions) {
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-")) << id;
      const auto& commands = allow ? permission.commands_allowed : permission.commands_denied;
      ASSERT_EQ(commands.size(), 1u) << id;
      EXPECT_TRUE((allow ? permission.commands_denied : permission.commands_allowed).empty()) << id;
      std::string expected = commands[0];
      for (char& c : expected) c = c == '_' ? '-' : c;
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + expected);
    }
    permissions += manifest.permissions.size();
  }
  EXPECT_EQ(permissions, 340u);
  EXPECT_EQ(permissions / 2, 170u);
}

TEST(AclResolvedTable, AllowsTheNinetyFiveCommandsOfTheCapability) {
  const ResolvedTable& table = resolved_table();
  EXPECT_EQ(table.allowed.size(), 95u);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_FALSE(table.app_manifest);
  const std::map<std::string, std::size_t> per_plugin{{"app", 7},  {"deep-link", 3}, {"event", 4},   {"image", 5},
                                                      {"menu", 22}, {"path", 8},      {"resources", 1}, {"shell", 4},
                                                      {"tray", 11}, {"webview", 4},   {"window", 26}};
  for (const auto& [plugin, count] : per_plugin) EXPECT_EQ(allowed_of(plugin).size(), count) << plugin;
  for (const auto& [key, entries] : table.allowed) {
    SCOPED_TRACE(key);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].local);
    EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(entries[0].webviews.empty());
    const std::optional<std::uint32_t> scope =
        key == "plugin:shell|execute" ? std::optional(1u) : key == "plugin:shell|open" ? std::optional(2u) : std::nullopt;
    EXPECT_EQ(entries[0].scope, scope);
  }
  // The lists as the capability's documentation gives them, alphabetically.
  EXPECT_EQ(allowed_of("shell"), (std::set<std::string>{"execute", "open", "spawn", "stdin_write"}));
  EXPECT_EQ(allowed_of("webview"), (std::set<std::string>{"get_all_webviews", "internal_toggle_devtools",
                                                          "webview_position", "webview_size"}));
  EXPECT_EQ(allowed_of("window"),
            (std::set<std::string>{"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                                   "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                                   "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                                   "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                                   "is_resizable", "is_visible", "monitor_from_point", "outer_position",
                                   "outer_size", "primary_monitor", "scale_factor", "theme", "title"}));
  EXPECT_EQ(allowed_of("app"), (std::set<std::string>{"bundle_type", "framework_version", "identifier", "name",
                                                      "register_listener", "remove_listener", "version"}));
}

TEST(AclResolvedTable, CarriesTheTwoShellScopes) {
  const auto& scopes = resolved_table().scopes;
  ASSERT_EQ(scopes.size(), 2u);
  EXPECT_EQ(nlohmann::json(scopes.at(1).allow),
            nlohmann::json::parse(R"([{"args":true,"name":"pcores/sing-box","sidecar":true},
                                      {"args":true,"name":"pcores/xray","sidecar":true}])"));
  EXPECT_EQ(nlohmann::json(scopes.at(2).allow), nlohmann::json::parse(R"([{"url":"https://*"},{"url":"http://*"}])"));
  EXPECT_TRUE(scopes.at(1).deny.empty());
  EXPECT_TRUE(scopes.at(2).deny.empty());
}

TEST(AclCheck, DecidesByNameWindowAndOrigin) {
  const Caller main{"main", "main", true};
  const Caller other_window{"settings", "settings", true};
  const Caller remote{"main", "main", false};
  struct Case {
    std::string command;
    Caller caller;
    bool allowed;
  };
  const std::vector<Case> cases{
      {"plugin:event|listen", main, true},
      {"plugin:event|unlisten", main, true},
      {"plugin:deep-link|get_current", main, true},
      {"plugin:shell|open", main, true},
      {"plugin:shell|execute", main, true},
      {"plugin:window|title", main, true},
      {"plugin:shell|kill", main, false},
      {"plugin:window|set_title", main, false},
      {"plugin:deep-link|register", main, false},
      {"plugin:nothing|here", main, false},
      {"plugin:event|listen", other_window, false},
      {"plugin:deep-link|get_current", other_window, false},
      {"plugin:event|listen", remote, false},
      {"plugin:shell|open", remote, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.caller.window + (c.caller.local ? " (local)" : " (remote)"));
    auto decision = check(resolved_table(), c.command, c.caller);
    EXPECT_EQ(decision.has_value(), c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(decision.error(), "Command " + c.command + " not allowed by ACL");
    }
  }
  // The capability names no webview, so a webview labelled "main" in another window is refused.
  EXPECT_FALSE(check(resolved_table(), "plugin:event|emit", Caller{"other", "main", true}).has_value());
}

TEST(AclCheck, DeniedEntriesWinOverAllowedOnes) {
  Catalogue small{{"shell", Manifest{std::nullopt,
                                     {{"allow-open", Permission{"allow-open", {"open"}, {}}},
                                      {"deny-open", Permission{"deny-open", {}, {"open"}}}},
                                     {}}}};
  Capability grant{{"ma*"}, {}, true, {{"shell:allow-open", {}}, {"shell:deny-open", {}}}};
  auto table = resolve(small, grant);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(check(*table, "plugin:shell|open", Caller{}).error(), "Command plugin:shell|open not allowed by ACL");
  grant.grants.pop_back();
  table = resolve(small, grant);
  EXPECT_TRUE(check(*table, "plugin:shell|open", Caller{"main", "x", true}).has_value());
  EXPECT_FALSE(check(*table, "plugin:shell|open", Caller{"side", "x", true}).has_value());
}

TEST(AclResolve, NamesWhatItCannotFind) {
  EXPECT_EQ(resolve(catalogue(), Capability{{"main"}, {}, true, {{"shell:allow-fly", {}}}}).error(),
            "unknown permission shell:allow-fly");
  EXPECT_EQ(resolve(catalogue(), Capability{{"main"}, {}, true, {{"nope:default", {}}}}).error(), "unknown plugin nope");
}

TEST(AclGlob, MatchesStarsAndQuestionMarks) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  for (const Case& c : std::vector<Case>{{"main", "main", true},     {"main", "mainx", false}, {"*", "", true},
                                         {"https://*", "https://a/b", true}, {"https://*", "http://a", false},
                                         {"m?in", "main", true},    {"*a*b", "xxaxxb", true}, {"*a*b", "xxaxxbc", false},
                                         {"", "", true},            {"", "a", false}})
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace vorna::shell::acl
