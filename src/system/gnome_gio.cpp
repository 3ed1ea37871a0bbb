#include "system/gnome_gio.hpp"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <filesystem>

#include "system/gnome_plan.hpp"

namespace vorna::system {
namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using SettingsPtr = std::unique_ptr<GSettings, Unref>;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A main context of this call's own as the thread's default while it lasts: whatever
// GSettings attaches to it (change notifications) goes with it.
class PrivateContext {
 public:
  PrivateContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~PrivateContext() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  PrivateContext(const PrivateContext&) = delete;
  PrivateContext& operator=(const PrivateContext&) = delete;

 private:
  GMainContext* context_;
};

std::string take_message(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return message;
}

}  // namespace

struct GnomeGioStore::Handles {
  GSettingsSchemaSource* source = nullptr;
  // The desktop's store, made here on the thread that runs the main loop: a store that
  // watches a file for changes (the keyfile store) watches it in that loop.
  GSettingsBackend* desktop = nullptr;
  // A key file read afresh for each call instead (tests: no main loop to notice changes).
  std::filesystem::path keyfile;
  ~Handles() {
    if (desktop != nullptr) g_object_unref(desktop);
    if (source != nullptr) g_settings_schema_source_unref(source);
  }

  GSettingsSchema* schema(std::string_view id) const {
    return g_settings_schema_source_lookup(source, std::string(id).c_str(), TRUE);
  }
  // The store one call uses.
  std::unique_ptr<GSettingsBackend, Unref> backend() const {
    if (!keyfile.empty()) return std::unique_ptr<GSettingsBackend, Unref>(g_keyfile_settings_backend_new(keyfile.c_str(), "/", nullptr));
    return std::unique_ptr<GSettingsBackend, Unref>(G_SETTINGS_BACKEND(g_object_ref(desktop)));
  }
  SettingsPtr settings(std::string_view id, GSettingsBackend* backend) const {
    GSettingsSchema* found = schema(id);
    if (found == nullptr) return nullptr;
    SettingsPtr made(g_settings_new_full(found, backend, nullptr));
    g_settings_schema_unref(found);
    return made;
  }
};

std::unique_ptr<GnomeGioStore> GnomeGioStore::create(const ProxySetterOptions& options) {
  auto handles = std::make_unique<Handles>();
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  handles->source = g_settings_schema_source_ref(source);
  for (auto id : {gnome_plan::proxy_schema, gnome_plan::http_schema, gnome_plan::https_schema}) {
    GSettingsSchema* found = handles->schema(id);
    if (found == nullptr) return nullptr;
    g_settings_schema_unref(found);
  }
  handles->keyfile = options.gsettings_keyfile;
  if (handles->keyfile.empty()) {
    GSettingsBackend* desktop = g_settings_backend_get_default();
    if (std::string_view(G_OBJECT_TYPE_NAME(desktop)) == "GKeyfileSettingsBackend") {
      // The shared keyfile store reloads its file from the window thread's loop while a write
      // here rewrites it, and may then lose that write: each call reads the file afresh instead.
      handles->keyfile = std::filesystem::path(g_get_user_config_dir()) / "glib-2.0" / "settings" / "keyfile";
      g_object_unref(desktop);
    } else {
      handles->desktop = desktop;
    }
  }
  return std::unique_ptr<GnomeGioStore>(new GnomeGioStore(std::move(handles)));
}

GnomeGioStore::GnomeGioStore(std::unique_ptr<Handles> handles)
    : ProxyStore(gnome_plan::plan), handles_(std::move(handles)) {}
GnomeGioStore::~GnomeGioStore() = default;

std::expected<ProxyValues, std::string> GnomeGioStore::read() {
  std::lock_guard lock(using_);
  PrivateContext context;
  auto backend = handles_->backend();
  ProxyValues values;
  for (const auto& field : gnome_plan::fields) {
    SettingsPtr settings = handles_->settings(field.key.schema, backend.get());
    if (!settings) return std::unexpected("the proxy settings " + std::string(field.key.schema) + " are not installed");
    VariantPtr value(g_settings_get_value(settings.get(), std::string(field.key.key).c_str()));
    gchar* text = g_variant_print(value.get(), TRUE);
    values[std::string(field.name)] = std::string(text);
    g_free(text);
  }
  return values;
}

std::expected<void, std::string> GnomeGioStore::write(const ProxyValues& values) {
  std::lock_guard lock(using_);
  PrivateContext context;
  // The schemas in the order they are applied: the one with the mode last.
  const std::array<std::string_view, 3> order{gnome_plan::http_schema, gnome_plan::https_schema,
                                              gnome_plan::proxy_schema};
  auto backend = handles_->backend();
  std::vector<SettingsPtr> batches;
  for (auto id : order) {
    SettingsPtr settings = handles_->settings(id, backend.get());
    if (!settings) return std::unexpected("the proxy settings " + std::string(id) + " are not installed");
    g_settings_delay(settings.get());
    for (const auto& field : gnome_plan::fields) {
      if (field.key.schema != id) continue;
      auto found = values.find(field.name);
      if (found == values.end() || !found->second) continue;
      GSettingsSchema* schema = handles_->schema(id);
      GSettingsSchemaKey* key = g_settings_schema_get_key(schema, std::string(field.key.key).c_str());
      GError* error = nullptr;
      GVariant* parsed =
          g_variant_parse(g_settings_schema_key_get_value_type(key), found->second->c_str(), nullptr, nullptr, &error);
      const bool in_range = parsed != nullptr && g_settings_schema_key_range_check(key, parsed);
      g_settings_schema_key_unref(key);
      g_settings_schema_unref(schema);
      if (parsed == nullptr)
        return std::unexpected("the value " + *found->second + " of " + std::string(field.name) +
                               " is not valid: " + take_message(error));
      VariantPtr value(g_variant_ref_sink(parsed));
      if (!in_range) return std::unexpected("the value " + *found->second + " of " + std::string(field.name) + " is out of range");
      if (!g_settings_set_value(settings.get(), std::string(field.key.key).c_str(), value.get()))
        return std::unexpected("the proxy setting " + std::string(field.name) + " is not writable");
    }
    batches.push_back(std::move(settings));
  }
  for (const auto& settings : batches) g_settings_apply(settings.get());
  // Waits until the desktop's store (dconf) has the changes; the keyfile store writes at once.
  g_settings_sync();
  return {};
}


}  // namespace vorna::system
