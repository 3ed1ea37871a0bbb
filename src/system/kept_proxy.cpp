#include "system/kept_proxy.hpp"

#include <system_error>

#include "json/document.hpp"
#include "json/utf8.hpp"
#include "log/log.hpp"
#include "model/private_file.hpp"
#include "model/state_file.hpp"
#include "system/program_run_store.hpp"

namespace vorna::system {
namespace {

constexpr std::string_view not_taken_effect = "the system proxy settings did not take effect";

// What keeping a setting needs: that it can be written back whole, and that the kept file
// holds it byte for byte (JSON text holds UTF-8 only).
std::expected<void, std::string> keepable(const ProxyValues& values, const ProxyStore& store) {
  const auto longest = store.longest_value();
  for (const auto& [name, value] : values) {
    if (!value) continue;
    if (longest && value->size() > *longest) {
      return std::unexpected("the setting " + name + " holds " + std::to_string(value->size()) +
                             " bytes, more than the " + std::to_string(*longest) +
                             " that can be written back to the desktop's settings");
    }
    if (!json::is_valid_utf8(*value)) return std::unexpected("the setting " + name + " is not UTF-8 text");
  }
  return {};
}

std::optional<std::string> value_of(const ProxyValues& values, std::string_view name) {
  auto found = values.find(name);
  return found == values.end() ? std::nullopt : found->second;
}

}  // namespace

std::string saved_settings_text(const ProxyValues& values) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [name, value] : values) {
    if (value)
      object[name] = *value;
    else
      object[name] = nullptr;
  }
  return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<ProxyValues> read_saved_settings(std::string_view text, std::span<const std::string_view> names) {
  auto document = json::parse_document(text);
  if (!document || !document->is_object()) return std::nullopt;
  ProxyValues values;
  for (auto name : names) {
    auto found = document->find(name);
    if (found == document->end()) return std::nullopt;
    if (found->is_string())
      values[std::string(name)] = found->get<std::string>();
    else if (found->is_null())
      values[std::string(name)] = std::nullopt;
    else
      return std::nullopt;
  }
  return values;
}

KeptProxySetter::KeptProxySetter(std::string log_target, std::unique_ptr<ProxyStore> store,
                                 std::unique_ptr<ProxyStore> hook_store, const ProxySetterOptions& options)
    : log_target_(std::move(log_target)),
      store_(std::move(store)),
      hook_store_(std::move(hook_store)),
      data_dir_(options.data_dir),
      our_port_(options.expected_port) {}

std::expected<void, std::string> KeptProxySetter::keep(const std::string& text) const {
  if (text.size() > max_kept_settings_bytes) {
    return std::unexpected("they take " + std::to_string(text.size()) + " bytes, more than the " +
                           std::to_string(max_kept_settings_bytes) + " kept");
  }
  (void)model::create_data_dir(data_dir_);  // a failure shows as the write's
  auto written = model::write_private_file(saved_settings_path(), text);
  if (!written) return std::unexpected(std::move(written.error().message));
  return {};
}

std::filesystem::path KeptProxySetter::saved_settings_path() const { return data_dir_ / kept_settings_name; }

bool KeptProxySetter::is_ours(const ProxyStore& store, const ProxyValues& current, std::uint16_t port) const {
  auto expected = store.plan().ours(local_proxy_host, port);
  for (auto name : store.plan().checked_names) {
    if (value_of(current, name) != value_of(expected, name)) return false;
  }
  return true;
}

std::expected<void, std::string> KeptProxySetter::write_and_check(ProxyStore& store, const ProxyValues& values) const {
  if (auto written = store.write(values); !written) return written;
  auto now = store.read();
  if (!now) return std::unexpected(now.error());
  for (auto name : store.plan().checked_names) {
    if (!values.contains(name)) continue;
    if (value_of(*now, name) != value_of(values, name)) return std::unexpected(std::string(not_taken_effect));
  }
  return {};
}

std::expected<void, std::string> KeptProxySetter::enable(std::string_view host, std::uint16_t port) {
  std::lock_guard lock(switching_);
  auto logger = log::target(log_target_);
  auto address = std::string(host) + ":" + std::to_string(port);
  logger->info("Setting system proxy to {}", address);

  auto current = store_->read();
  if (!current) return std::unexpected(current.error());
  // Settings that are not ours are the user's newest: kept anew, whatever an earlier run
  // or an earlier connect of this one kept.
  if (!is_ours(*store_, *current, our_port_.load()) && !is_ours(*store_, *current, port)) {
    // Refused before anything changes: settings that could not come back whole are left in
    // force, never switched off for good.
    auto kept = keepable(*current, *store_);
    if (kept) kept = keep(saved_settings_text(*current));
    if (!kept) {
      logger->warn("Could not keep the current proxy settings: {}", kept.error());
      return std::unexpected("could not keep the current proxy settings: " + kept.error());
    }
  }

  if (auto applied = write_and_check(*store_, store_->plan().ours(host, port)); !applied) {
    // A write that did not take whole may have left part of ours in force: the settings read
    // before it go back, so a failed connect never costs the user their own.
    if (auto restored = write_and_check(*store_, *current); !restored) {
      logger->warn("Could not put the proxy settings back after a failed switch: {}", restored.error());
    }
    logger->warn("Could not set the system proxy: {}", applied.error());
    return applied;
  }
  our_port_.store(port);
  logger->info("System proxy enabled: {}", address);
  return {};
}

std::expected<bool, std::string> KeptProxySetter::points_at_us() {
  std::lock_guard lock(switching_);
  auto current = store_->read();
  if (!current) return std::unexpected(current.error());
  return is_ours(*store_, *current, our_port_.load());
}

std::expected<void, std::string> KeptProxySetter::disable() {
  std::lock_guard lock(switching_);
  return disable_with(*store_);
}

std::expected<void, std::string> KeptProxySetter::disable_in_hook() {
  return disable_with(hook_store_ ? *hook_store_ : *store_);
}

std::optional<ProxyValues> KeptProxySetter::kept_settings(const ProxyStore& store) const {
  std::optional<ProxyValues> saved;
  auto kept = model::read_private_file(saved_settings_path(), max_kept_settings_bytes);
  if (kept) saved = read_saved_settings(kept->text, store.plan().names);
  if (!saved && !(!kept && kept.error() == model::OpenFailure::absent))
    log::target(log_target_)->warn("Ignoring unreadable {}", saved_settings_path().string());
  return saved;
}

std::optional<runtime::supervisor::ProxyRestore> KeptProxySetter::restore_runs() {
  std::lock_guard lock(switching_);
  const auto* runs = dynamic_cast<const ProgramRunStore*>(hook_store_ ? hook_store_.get() : store_.get());
  if (runs == nullptr) return std::nullopt;
  const auto& plan = runs->plan();
  runtime::supervisor::ProxyRestore restore;
  restore.environment = runs->run_environment();
  restore.limit_ms = static_cast<std::uint32_t>(runs->run_limit().count());
  // What is_ours compares: the checked values of ours.
  const auto ours = plan.ours(local_proxy_host, our_port_.load());
  for (auto name : plan.checked_names) {
    auto check = runs->read_run(name, value_of(ours, name));
    if (!check) return std::nullopt;
    restore.checks.push_back(std::move(*check));
  }
  auto fallback = runs->write_runs(plan.off());
  if (!fallback) return std::nullopt;
  restore.fallback = std::move(*fallback);
  if (auto saved = kept_settings(*runs)) {
    auto back = runs->write_runs(*saved);
    if (!back) return std::nullopt;
    restore.restore = std::move(*back);
  } else {
    restore.restore = restore.fallback;
  }
  return restore;
}

std::expected<void, std::string> KeptProxySetter::disable_with(ProxyStore& store) {
  auto logger = log::target(log_target_);
  logger->info("Disabling system proxy");
  std::error_code error;
  auto current = store.read();
  if (!current) return std::unexpected(current.error());
  if (!is_ours(store, *current, our_port_.load())) {
    logger->info("System proxy left as it is: the settings in force are not ours");
    std::filesystem::remove(saved_settings_path(), error);
    return {};
  }

  std::optional<ProxyValues> saved = kept_settings(store);
  if (saved) {
    auto restored = write_and_check(store, *saved);
    if (!restored) {
      logger->warn("Could not put the kept proxy settings back ({}); switching the proxy off", restored.error());
      saved.reset();
    }
  }
  if (!saved) {
    if (auto off = write_and_check(store, store.plan().off()); !off) return off;
  }
  std::filesystem::remove(saved_settings_path(), error);
  logger->info("System proxy disabled");
  return {};
}

}  // namespace vorna::system
