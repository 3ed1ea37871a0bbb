// The permission catalogue and the capability, as data. Every command of a plugin has an
// "allow-" and a "deny-" permission; a manifest row lists its commands and its default set.

#include <array>
#include <initializer_list>
#include <string_view>

#include "lib/acl.hpp"

namespace vorna::shell::acl {
namespace {

using Names = std::initializer_list<std::string_view>;

struct ManifestRow {
  std::string_view key;
  Names commands;
  Names default_set;  // permission names ("allow-…") or "<plugin key>:default"
};

// clang-format off
const std::array<ManifestRow, 12> manifest_rows{{
    {"core", {},
     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
      "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
    {"core:app",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
      "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
      "framework_version", "version"},
     {"allow-version", "allow-name", "allow-framework-version", "allow-identifier", "allow-bundle-type",
      "allow-register-listener", "allow-remove-listener"}},
    {"core:event", {"emit", "emit_to", "listen", "unlisten"},
     {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"},
     {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"},
     {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
      "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
      "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
      "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
      "allow-is-checked", "allow-set-checked", "allow-set-icon"}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
     {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
      "allow-extname", "allow-basename", "allow-is-absolute"}},
    {"core:resources", {"close"}, {"allow-close"}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
     {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
      "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
      "allow-set-icon-as-template", "allow-set-show-menu-on-left-click"}},
    {"core:webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
      "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
      "webview_hide", "webview_position", "webview_show", "webview_size"},
     {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
    {"core:window",
     {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
      "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
      "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
      "scale_factor", "theme", "title",
      "center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
      "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
      "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
      "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
      "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable",
      "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
      "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
      "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces",
      "show", "start_dragging", "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"},
     {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
      "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
      "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable",
      "allow-is-minimizable", "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title",
      "allow-current-monitor", "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
      "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-internal-toggle-maximize"}},
    {"deep-link", {"answer_offer", "get_current", "get_offers", "is_registered", "register", "unregister"},
     {"allow-get-current", "allow-get-offers", "allow-answer-offer"}},
    {"shell", {"execute", "kill", "open", "spawn", "stdin_write"}, {"allow-open"}},
}};
// clang-format on

std::string permission_suffix(std::string_view command) {
  std::string name(command);
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

Catalogue build_catalogue() {
  Catalogue result;
  for (const ManifestRow& row : manifest_rows) {
    Manifest manifest;
    manifest.default_set = PermissionSet{"default", "", {row.default_set.begin(), row.default_set.end()}};
    for (std::string_view command : row.commands) {
      const std::string suffix = permission_suffix(command);
      manifest.permissions.emplace("allow-" + suffix, Permission{"allow-" + suffix, {std::string(command)}, {}});
      manifest.permissions.emplace("deny-" + suffix, Permission{"deny-" + suffix, {}, {std::string(command)}});
    }
    result.emplace(std::string(row.key), std::move(manifest));
  }
  return result;
}

nlohmann::json core_program(std::string_view name) {
  return nlohmann::json::object({{"args", true}, {"name", name}, {"sidecar", true}});
}

nlohmann::json url_pattern(std::string_view pattern) { return nlohmann::json::object({{"url", pattern}}); }

}  // namespace

const Catalogue& catalogue() {
  static const Catalogue value = build_catalogue();
  return value;
}

const Capability& capability() {
  static const Capability value{
      {"main"},
      {},
      true,
      {
          {"core:default", {}},
          {"deep-link:default", {}},
          {"shell:allow-execute", {core_program("pcores/sing-box"), core_program("pcores/xray")}},
          {"shell:allow-open", {url_pattern("https://*"), url_pattern("http://*")}},
          {"shell:allow-spawn", {}},
          {"shell:allow-stdin-write", {}},
      }};
  return value;
}

}  // namespace vorna::shell::acl
