#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorna::model {

struct RealitySettings {
  std::string public_key;
  std::string short_id;
  bool operator==(const RealitySettings&) const = default;
};

// A value-initialised TlsSettings is the TLS-off value: four false booleans, four empty
// lists, eleven absent optional fields.
struct TlsSettings {
  bool enabled = false;
  std::optional<std::string> server_name;
  bool insecure = false;
  std::vector<std::string> alpn;
  std::optional<std::string> fingerprint;
  std::optional<RealitySettings> reality;
  bool disable_sni = false;
  std::optional<std::string> min_version;
  std::optional<std::string> max_version;
  std::vector<std::string> cipher_suites;
  std::vector<std::string> curve_preferences;
  std::optional<std::string> certificate;
  std::optional<std::string> certificate_path;
  std::vector<std::string> certificate_public_key_sha256;
  std::optional<std::string> client_certificate;
  std::optional<std::string> client_certificate_path;
  std::optional<std::string> client_key;
  std::optional<std::string> client_key_path;
  bool utls_enabled = false;

  bool operator==(const TlsSettings&) const = default;
};

}  // namespace vorna::model
