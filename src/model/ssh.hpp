#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorna::model {

struct SshSettings {
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> private_key;
  std::optional<std::string> private_key_path;
  std::optional<std::string> private_key_passphrase;
  std::optional<std::vector<std::string>> host_key;  // a present empty list differs from absent
  std::vector<std::string> host_key_algorithms;
  std::optional<std::string> client_version;

  bool operator==(const SshSettings&) const = default;
};

}  // namespace vorna::model
