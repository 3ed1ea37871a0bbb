#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/boxed.hpp"

namespace vorna::model {

struct RealitySettings {
  std::string public_key;
  std::string short_id;
  bool operator==(const RealitySettings&) const = default;
};

// A value-initialised TlsSettings is the TLS-off value: four false booleans, four empty
// lists, eleven absent optional fields. The versions, certificates and keys that few servers
// set are boxed: every server carries a TlsSettings.
struct TlsSettings {
  bool enabled = false;
  std::optional<std::string> server_name;
  bool insecure = false;
  std::vector<std::string> alpn;
  std::optional<std::string> fingerprint;
  std::optional<RealitySettings> reality;
  bool disable_sni = false;
  Boxed<std::string> min_version;
  Boxed<std::string> max_version;
  std::vector<std::string> cipher_suites;
  std::vector<std::string> curve_preferences;
  Boxed<std::string> certificate;
  Boxed<std::string> certificate_path;
  std::vector<std::string> certificate_public_key_sha256;
  Boxed<std::string> client_certificate;
  Boxed<std::string> client_certificate_path;
  Boxed<std::string> client_key;
  Boxed<std::string> client_key_path;
  bool utls_enabled = false;

  bool operator==(const TlsSettings&) const = default;
};

}  // namespace vorna::model
