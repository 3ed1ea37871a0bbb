#include "system/gnome_proxy.hpp"

#include <fstream>
#include <system_error>

#include "json/document.hpp"
#include "log/log.hpp"
#include "model/state_file.hpp"
#include "platform/plain_run.hpp"

namespace vorna::system {
namespace {

constexpr std::string_view saved_settings_name = "proxy_before.json";
constexpr std::string_view not_taken_effect = "the system proxy settings did not take effect";

auto logger() { return log::target("vorna::system::proxy_setter::gnome"); }

std::string trimmed_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

const gnome_plan::Field& deref(const gnome_plan::Field& field) { return field; }
const gnome_plan::Field& deref(const gnome_plan::Field* field) { return *field; }

// The whole file when it is a regular file of at most `cap` bytes.
std::optional<std::string> read_small_file(const std::filesystem::path& file, std::size_t cap = 64 * 1024) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string text(cap + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad() || static_cast<std::size_t>(in.gcount()) > cap) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// Whether the proxy in force is the one we set: the settings the user would lose are
// anything else.
bool is_ours(const gnome_plan::Settings& current, std::uint16_t port) {
  auto expected = gnome_plan::ours(local_proxy_host, port);
  return current.mode == expected.mode && current.http_host == expected.http_host &&
         current.http_port == expected.http_port;
}

}  // namespace

std::string saved_settings_text(const gnome_plan::Settings& settings) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& field : gnome_plan::fields) object[std::string(field.saved_name)] = settings.*field.member;
  return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<gnome_plan::Settings> read_saved_settings(std::string_view text) {
  auto document = json::parse_document(text);
  if (!document || !document->is_object()) return std::nullopt;
  gnome_plan::Settings settings;
  for (const auto& field : gnome_plan::fields) {
    auto found = document->find(field.saved_name);
    if (found == document->end() || !found->is_string()) return std::nullopt;
    settings.*field.member = found->get<std::string>();
  }
  return settings;
}

GnomeProxySetter::GnomeProxySetter(ProxySetterOptions options)
    : options_(std::move(options)), our_port_(options_.expected_port) {}

std::filesystem::path GnomeProxySetter::saved_settings_path() const {
  return options_.data_dir / saved_settings_name;
}

std::expected<std::string, std::string> GnomeProxySetter::run(const gnome_plan::Arguments& arguments) const {
  auto result = platform::plain_run({.program = options_.gsettings,
                                     .args = arguments,
                                     .environment = options_.environment,
                                     .limit = options_.run_limit});
  if (!result) return std::unexpected(result.error());
  if (result->signaled) return std::unexpected("gsettings ended by signal " + std::to_string(result->exit_code));
  if (result->exit_code != 0) return std::unexpected("gsettings exited with status " + std::to_string(result->exit_code));
  return std::move(result->out);
}

std::expected<std::string, std::string> GnomeProxySetter::get(gnome_plan::Key key) const {
  auto out = run(gnome_plan::get_arguments(key));
  if (!out) return out;
  return trimmed_line(std::move(*out));
}

template <class Fields>
std::expected<gnome_plan::Settings, std::string> GnomeProxySetter::read(const Fields& fields) const {
  gnome_plan::Settings current;
  for (const auto& field : fields) {
    const gnome_plan::Field& one = deref(field);
    auto value = get(one.key);
    if (!value) return std::unexpected(value.error());
    current.*one.member = std::move(*value);
  }
  return current;
}

std::expected<void, std::string> GnomeProxySetter::apply_and_check(const gnome_plan::Settings& settings) const {
  for (const auto& arguments : gnome_plan::apply_runs(settings)) {
    if (auto ran = run(arguments); !ran) return std::unexpected(ran.error());
  }
  auto now = read(gnome_plan::checked_fields);
  if (!now) return std::unexpected(now.error());
  for (const auto* field : gnome_plan::checked_fields) {
    if (now.value().*field->member != settings.*field->member) return std::unexpected(std::string(not_taken_effect));
  }
  return {};
}

std::expected<void, std::string> GnomeProxySetter::enable(std::string_view host, std::uint16_t port) {
  auto address = std::string(host) + ":" + std::to_string(port);
  logger()->info("Setting system proxy to {}", address);

  std::error_code error;
  if (!std::filesystem::exists(saved_settings_path(), error)) {
    auto current = read(gnome_plan::fields);
    if (!current) return std::unexpected(current.error());
    if (!is_ours(*current, our_port_.load()) && !is_ours(*current, port)) {
      auto saved = model::write_state_file(saved_settings_path(), saved_settings_text(*current));
      if (!saved) return std::unexpected("could not keep the current proxy settings: " + saved.error());
    }
  }

  if (auto applied = apply_and_check(gnome_plan::ours(host, port)); !applied) return applied;
  our_port_.store(port);
  logger()->info("System proxy enabled: {}", address);
  return {};
}

std::expected<bool, std::string> GnomeProxySetter::points_at_us() {
  auto current = read(gnome_plan::checked_fields);
  if (!current) return std::unexpected(current.error());
  return is_ours(*current, our_port_.load());
}

std::expected<void, std::string> GnomeProxySetter::disable() {
  logger()->info("Disabling system proxy");
  auto current = read(gnome_plan::checked_fields);
  if (!current) return std::unexpected(current.error());
  if (!is_ours(*current, our_port_.load())) {
    logger()->info("System proxy left as it is: the settings in force are not ours");
    return {};
  }

  std::optional<gnome_plan::Settings> saved;
  std::error_code error;
  if (std::filesystem::exists(saved_settings_path(), error)) {
    if (auto text = read_small_file(saved_settings_path())) saved = read_saved_settings(*text);
    if (!saved) logger()->warn("Ignoring unreadable {}", saved_settings_path().string());
  }

  if (saved) {
    if (auto applied = apply_and_check(*saved); !applied) return applied;
    std::filesystem::remove(saved_settings_path(), error);
  } else {
    if (auto ran = run(gnome_plan::disable_run()); !ran) return std::unexpected(ran.error());
    auto mode = get(gnome_plan::mode_key);
    if (!mode) return std::unexpected(mode.error());
    if (*mode != "'none'") return std::unexpected(std::string(not_taken_effect));
    std::filesystem::remove(saved_settings_path(), error);
  }
  logger()->info("System proxy disabled");
  return {};
}

}  // namespace vorna::system
