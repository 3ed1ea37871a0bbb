#include "core/custom_config.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/singbox_config.hpp"
#include "core/xray_config.hpp"

namespace vorna::core::manager {
namespace {

using nlohmann::json;

struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};

std::string describe(std::string_view what, Position at) {
  return std::string(what) + " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

// The parser's position after `consumed` reads: the line and column of the last byte read,
// columns counting bytes from 1, as the parser's own messages count them.
Position position_after(std::string_view text, std::size_t consumed) {
  const std::string_view read = text.substr(0, std::min(consumed, text.size()));
  Position at;
  at.line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  const auto last_line_feed = read.rfind('\n');
  // The end of the input counts as one more byte read, as it does for the parser.
  at.column = last_line_feed == std::string_view::npos ? consumed : consumed - last_line_feed - 1;
  return at;
}

// Where the first container deeper than the limit opens. Called only after the parser has
// read the text up to that point without a syntax error, so counting brackets outside
// strings finds the same one.
Position locate_too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > custom_config_max_depth) return position_after(text, i + 1);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return position_after(text, text.size());
}

// The parser's description without its prefix ("[json.exception.parse_error.101] parse error
// at line L, column C: ") and without the token it last read, which is the user's text,
// possibly long and not valid UTF-8.
std::string description_of(const nlohmann::json::exception& error) {
  if (error.id == 406) return "number out of range";
  const std::string_view message = error.what();
  std::string_view description = message;
  if (auto colon = message.find(": "); colon != std::string_view::npos) description = message.substr(colon + 2);
  constexpr std::string_view last_read = "; last read: '";
  constexpr std::string_view expected = "; expected ";
  const auto token = description.find(last_read);
  if (token == std::string_view::npos) return std::string(description);
  std::string text(description.substr(0, token));
  if (auto tail = description.rfind(expected); tail != std::string_view::npos && tail > token)
    text += description.substr(tail);
  return text;
}

// Builds the value tree as nlohmann's own parser does (a repeated key keeps its last value),
// but stops at the depth limit instead of going on without bound.
class DocumentBuilder final : public nlohmann::json_sax<json> {
 public:
  explicit DocumentBuilder(json& root) : root_(root) {}

  bool null() override { return put(nullptr) != nullptr; }
  bool boolean(bool value) override { return put(value) != nullptr; }
  bool number_integer(number_integer_t value) override { return put(value) != nullptr; }
  bool number_unsigned(number_unsigned_t value) override { return put(value) != nullptr; }
  bool number_float(number_float_t value, const string_t&) override { return put(value) != nullptr; }
  bool string(string_t& value) override { return put(std::move(value)) != nullptr; }
  bool binary(binary_t& value) override { return put(json::binary(std::move(value))) != nullptr; }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& key) override {
    key_ = std::move(key);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&, const json::exception& error) override {
    error_ = description_of(error);
    error_position_ = position;
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::optional<std::string>& error() const { return error_; }
  std::size_t error_position() const { return error_position_; }

 private:
  json* put(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool open(json container) {
    if (stack_.size() >= custom_config_max_depth) {
      too_deep_ = true;
      return false;
    }
    stack_.push_back(put(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  json& root_;
  std::vector<json*> stack_;  // the open containers; a parent does not grow while a child is open
  std::string key_;
  bool too_deep_ = false;
  std::optional<std::string> error_;
  std::size_t error_position_ = 0;
};

std::expected<json, std::string> parse_document(std::string_view text) {
  // nlohmann skips a byte order mark; a JSON text must not begin with one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(describe("unexpected byte order mark", {}));
  json document;
  DocumentBuilder builder(document);
  if (json::sax_parse(text, &builder)) return document;
  if (builder.too_deep())
    return std::unexpected(describe("recursion limit exceeded", locate_too_deep(text)));  // the reader's words
  return std::unexpected(describe(builder.error().value_or("syntax error"), position_after(text, builder.error_position())));
}

json xray_inbounds(std::uint16_t socks_port, std::uint16_t http_port) {
  return json::array({xray::socks_inbound(socks_port), xray::http_inbound(http_port)});
}

// The builder's TUN inbound with a larger MTU and generic segmentation offload.
json custom_tun_inbound() {
  json inbound = singbox::tun_inbound();
  inbound["mtu"] = custom_tun_inbound_mtu;
  inbound["gso"] = true;
  inbound["gso_max_size"] = custom_tun_gso_max_size;
  return inbound;
}

json singbox_inbounds(std::uint16_t socks_port, std::uint16_t http_port, bool tun) {
  json inbounds = json::array({singbox::socks_inbound(socks_port), singbox::http_inbound(http_port)});
  if (tun) inbounds.push_back(custom_tun_inbound());
  return inbounds;
}

ConfigResult merge(std::string_view text, model::CoreType core, std::uint16_t socks_port, std::uint16_t http_port,
                   bool tun, std::span<const model::RoutingRule> rules, const std::string& default_route,
                   const BuildOptions& options) {
  auto parsed = parse_document(text);
  if (!parsed) return std::unexpected("Invalid JSON config: " + parsed.error());
  json document = std::move(*parsed);
  if (!document.is_object()) return document;

  if (core == model::CoreType::Xray) {
    document["inbounds"] = xray_inbounds(socks_port, http_port);
    if (!document.contains("dns")) document["dns"] = xray::dns_block(options);
  } else {
    document["inbounds"] = singbox_inbounds(socks_port, http_port, tun);
    document["dns"] = singbox::dns_block(tun, options);
    document["route"] = singbox::route_block(tun, rules, default_route);
  }
  return document;
}

}  // namespace

ConfigResult merge_custom_config(const std::optional<std::string>& json_config, model::CoreType core,
                                 std::uint16_t socks_port, std::uint16_t http_port, bool tun,
                                 std::span<const model::RoutingRule> rules, const std::string& default_route,
                                 const BuildOptions& options) {
  if (!json_config) return std::unexpected(std::string("Custom protocol requires a JSON config"));
  try {
    return merge(*json_config, core, socks_port, http_port, tun, rules, default_route, options);
  } catch (const std::exception& error) {  // out of memory on a huge document, say
    return std::unexpected(std::string("Invalid JSON config: ") + error.what());
  }
}

}  // namespace vorna::core::manager
