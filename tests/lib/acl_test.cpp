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

// The plugin commands the capability lets the main window's pages call, as its documentation
// lists them by plugin: an account of its own, not one taken from the tables.
const std::map<std::string, std::set<std::string>>& documented_allowed() {
  static const std::map<std::string, std::set<std::string>> lists{
      {"app", {"bundle_type", "framework_version", "identifier", "name", "register_listener", "remove_listener",
               "version"}},
      {"deep-link", {"answer_offer", "get_current", "get_offers"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"shell", {"execute", "open", "spawn", "stdin_write"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
                  "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                  "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                  "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                  "primary_monitor", "scale_factor", "theme", "title"}},
  };
  return lists;
}

// The plugin name in a command's key: "core:window" calls its commands "plugin:window|…".
std::string plugin_name(const std::string& manifest_key) {
  return manifest_key.starts_with("core:") ? manifest_key.substr(5) : manifest_key;
}

// The commands of a manifest, read from its "allow-" permissions.
std::set<std::string> commands_of(const Manifest& manifest) {
  std::set<std::string> commands;
  for (const auto& [id, permission] : manifest.permissions)
    commands.insert(permission.commands_allowed.begin(), permission.commands_allowed.end());
  return commands;
}

TEST(AclCatalogue, EveryCommandHasItsPairAndEveryDefaultSetNamesWhatExists) {
  std::set<std::string> keys;
  for (const auto& [key, manifest] : catalogue()) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                         "core:resources", "core:tray", "core:webview", "core:window", "deep-link",
                                         "shell"}));
  std::size_t commands = 0;
  for (const auto& [key, manifest] : catalogue()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(manifest.default_set.has_value());
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_TRUE(manifest.permission_sets.empty());
    for (const auto& [id, permission] : manifest.permissions) {
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-")) << id;
      const auto& named = allow ? permission.commands_allowed : permission.commands_denied;
      ASSERT_EQ(named.size(), 1u) << id;
      EXPECT_TRUE((allow ? permission.commands_denied : permission.commands_allowed).empty()) << id;
      std::string expected = named[0];
      for (char& c : expected) c = c == '_' ? '-' : c;
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + expected);
      // Its partner exists: a command that could be allowed can also be denied, and back.
      EXPECT_TRUE(manifest.permissions.contains((allow ? "deny-" : "allow-") + expected)) << id;
    }
    // Two permissions a command, no more: two commands whose names differ only in "_" and
    // "-" would have shared a permission.
    EXPECT_EQ(manifest.permissions.size(), 2 * commands_of(manifest).size());
    commands += commands_of(manifest).size();
    // A default set grants only: "allow-" permissions of its own manifest, or other default sets.
    for (const std::string& member : manifest.default_set->permissions) {
      SCOPED_TRACE(member);
      if (const auto colon = member.rfind(':'); colon != std::string::npos) {
        EXPECT_EQ(member.substr(colon + 1), "default");
        EXPECT_TRUE(catalogue().contains(member.substr(0, colon)));
      } else {
        EXPECT_TRUE(member.starts_with("allow-"));
        EXPECT_TRUE(manifest.permissions.contains(member));
      }
    }
  }
  // The plugins' documented total.
  EXPECT_EQ(commands, 170u);
}

TEST(AclResolvedTable, AllowsWhatTheCapabilityDocumentsToTheMainWindowOnly) {
  const ResolvedTable& table = resolved_table();
  EXPECT_TRUE(table.denied.empty());
  EXPECT_FALSE(table.app_manifest);
  for (const auto& [plugin, commands] : documented_allowed()) EXPECT_EQ(allowed_of(plugin), commands) << plugin;
  std::size_t documented = 0;
  for (const auto& [plugin, commands] : documented_allowed()) documented += commands.size();
  EXPECT_EQ(table.allowed.size(), documented) << "a key of a plugin the capability does not name";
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
  // Every command of every plugin, through the check: the main window's own pages may call
  // the documented ones and nothing else, and no other window or origin any of them.
  for (const auto& [key, manifest] : catalogue()) {
    const std::string plugin = plugin_name(key);
    const auto listed = documented_allowed().find(plugin);
    for (const std::string& command : commands_of(manifest)) {
      const std::string name = "plugin:" + plugin + "|" + command;
      SCOPED_TRACE(name);
      const bool documented_as_allowed = listed != documented_allowed().end() && listed->second.contains(command);
      EXPECT_EQ(check(table, name, Caller{}).has_value(), documented_as_allowed);
      EXPECT_FALSE(check(table, name, Caller{"settings", "settings", true}).has_value());
      EXPECT_FALSE(check(table, name, Caller{"main", "main", false}).has_value());
    }
  }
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
