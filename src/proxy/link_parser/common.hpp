#pragma once

// Pieces shared by the scheme parsers.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/server.hpp"
#include "proxy/text/url.hpp"

namespace vorna::proxy::link_parser {

// A record with a new id, the protocol, transport tcp, TLS off and every optional field
// absent.
model::Server blank_server(model::Protocol protocol);

// The plain shadowsocks server: transport tcp, TLS off.
model::Server new_server(std::string name, std::string address, std::uint16_t port, std::string method,
                         std::string password);

// "host:port", split at the last ":"; the host keeps any brackets.
std::expected<std::pair<std::string, std::uint16_t>, std::string> split_host_port(std::string_view text);

// The string value of `key` of a JSON object; "Missing field: {key}" otherwise.
std::expected<std::string, std::string> required_json_field(const nlohmann::json& value, std::string_view key);

// The string value of `key` of a JSON object, absent for a missing key or another type.
std::optional<std::string> json_text(const nlohmann::json& value, std::string_view key);

// The string items of a JSON array, in order; other items are skipped.
std::vector<std::string> json_string_items(const nlohmann::json& array);

// Split at every ","; pieces unchanged, empty pieces kept.
std::vector<std::string> split_list(std::string_view text);

// Split at every ","; each piece trimmed of Unicode white space, empty pieces kept.
std::vector<std::string> split_trimmed_list(std::string_view text);

std::string invalid_json_error(std::string_view reader_message);

// The query pairs of a URL-form link; the first pair with a key wins.
class Query {
 public:
  Query() = default;
  explicit Query(text::QueryPairs pairs) : pairs_(std::move(pairs)) {}

  const std::string* find(std::string_view key) const;
  std::optional<std::string> text(std::string_view key) const;
  std::string text_or(std::string_view key, std::string_view fallback) const;
  std::vector<std::string> list(std::string_view key) const;  // missing: empty list
  bool flag_one(std::string_view key) const;                  // exactly "1"
  bool flag_one_or_true(std::string_view key) const;          // exactly "1" or "true"

 private:
  text::QueryPairs pairs_;
};

// A parsed URL-form link: the rules every URL-form scheme shares.
struct UrlLink {
  text::Url url;
  std::string address;  // the URL's host text
  std::uint16_t port = 0;
  std::string name;  // the percent-decoded fragment, or the scheme's default name
  Query query;
};
std::expected<UrlLink, std::string> read_url_link(std::string_view link, std::string_view default_name,
                                                  std::uint16_t default_port);

// The TLS keys named after the TlsSettings fields: the URL-form links carry them in the query,
// vmess links in their JSON.
struct TlsFlagKey {
  std::string_view key;
  bool model::TlsSettings::*field;
};
struct TlsTextKey {
  std::string_view key;
  model::Boxed<std::string> model::TlsSettings::*field;
};
struct TlsListKey {
  std::string_view key;
  std::vector<std::string> model::TlsSettings::*field;
};
inline constexpr std::array<TlsFlagKey, 2> tls_flag_keys{{
    {"disable_sni", &model::TlsSettings::disable_sni},
    {"utls_enabled", &model::TlsSettings::utls_enabled},
}};
inline constexpr std::array<TlsTextKey, 8> tls_text_keys{{
    {"min_version", &model::TlsSettings::min_version},
    {"max_version", &model::TlsSettings::max_version},
    {"certificate", &model::TlsSettings::certificate},
    {"certificate_path", &model::TlsSettings::certificate_path},
    {"client_certificate", &model::TlsSettings::client_certificate},
    {"client_certificate_path", &model::TlsSettings::client_certificate_path},
    {"client_key", &model::TlsSettings::client_key},
    {"client_key_path", &model::TlsSettings::client_key_path},
}};
inline constexpr std::array<TlsListKey, 3> tls_list_keys{{
    {"cipher_suites", &model::TlsSettings::cipher_suites},
    {"curve_preferences", &model::TlsSettings::curve_preferences},
    {"certificate_public_key_sha256", &model::TlsSettings::certificate_public_key_sha256},
}};

// The TLS field keys, read from a query.
void read_tls_field_keys(const Query& query, model::TlsSettings& tls);

// "sni", "alpn", "fp" and the TLS field keys, as vless, trojan and ss links carry them;
// "allowInsecure" is accepted as "1" only or also as "true".
enum class InsecureWords { one, one_or_true };
void read_url_tls(const Query& query, model::TlsSettings& tls, InsecureWords insecure_words);

// "security": tls, reality (with "pbk" and "sid"), anything else off.
void read_security(const Query& query, model::TlsSettings& tls);

// "type" and the settings keys of the chosen transport, as vless links carry them.
void read_transport(const Query& query, model::Server& server);

}  // namespace vorna::proxy::link_parser
