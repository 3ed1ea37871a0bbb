#pragma once

#include <optional>
#include <string>

namespace vorna::model {

struct WsSettings {
  std::string path;
  std::optional<std::string> host;
  bool operator==(const WsSettings&) const = default;
};

struct GrpcSettings {
  std::string service_name;
  bool operator==(const GrpcSettings&) const = default;
};

struct KcpSettings {
  std::string header_type;
  std::optional<std::string> seed;
  bool operator==(const KcpSettings&) const = default;
};

struct QuicSettings {
  std::string header_type;
  std::string quic_security;
  std::string key;
  bool operator==(const QuicSettings&) const = default;
};

struct XHttpSettings {
  std::optional<std::string> host;
  std::string path;
  std::string mode;
  bool operator==(const XHttpSettings&) const = default;
};

struct HttpUpgradeSettings {
  std::optional<std::string> host;
  std::string path;
  bool operator==(const HttpUpgradeSettings&) const = default;
};

}  // namespace vorna::model
