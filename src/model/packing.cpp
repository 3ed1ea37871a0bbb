#include "model/packing.hpp"


#include <nlohmann/json.hpp>

#include "model/integer.hpp"
#include "model/percent.hpp"
#include "json/writer.hpp"

namespace vorna::model {
namespace {

constexpr std::string_view up_prefix = "upmbps:";
constexpr std::string_view down_prefix = "downmbps:";
constexpr std::string_view obfs_prefix = "obfs-password:";

// The first ';'-separated piece that begins with `prefix`, without the prefix.
std::optional<std::string_view> piece_after(std::string_view flow, std::string_view prefix) {
  while (true) {
    auto semicolon = flow.find(';');
    std::string_view piece = flow.substr(0, semicolon);
    if (piece.starts_with(prefix)) return piece.substr(prefix.size());
    if (semicolon == std::string_view::npos) return std::nullopt;
    flow.remove_prefix(semicolon + 1);
  }
}

}  // namespace

std::string pack_hysteria2_flow(std::uint32_t up_mbps, std::uint32_t down_mbps,
                                std::optional<std::string_view> obfs_password) {
  std::string flow;
  flow.append(up_prefix).append(std::to_string(up_mbps)).append(";");
  flow.append(down_prefix).append(std::to_string(down_mbps));
  if (obfs_password) flow.append(";").append(obfs_prefix).append(percent_encode(*obfs_password));
  return flow;
}

Hysteria2Bandwidth read_hysteria2_bandwidth(std::string_view flow) {
  Hysteria2Bandwidth result;
  if (flow.find("upmbps") == std::string_view::npos || flow.find("downmbps") == std::string_view::npos) return result;
  // Every piece is looked at in order; a piece whose number is 0 or does not read is skipped,
  // and of several valid pieces for one direction the last wins.
  auto take = [](std::string_view piece, std::string_view prefix, std::optional<std::uint32_t>& out) {
    if (!piece.starts_with(prefix)) return;
    auto value = parse_unsigned<std::uint32_t>(piece.substr(prefix.size()));
    if (value && *value != 0) out = *value;
  };
  while (true) {
    auto semicolon = flow.find(';');
    std::string_view piece = flow.substr(0, semicolon);
    take(piece, up_prefix, result.up_mbps);
    take(piece, down_prefix, result.down_mbps);
    if (semicolon == std::string_view::npos) break;
    flow.remove_prefix(semicolon + 1);
  }
  return result;
}

std::optional<std::string> read_hysteria2_obfs_password(std::string_view flow) {
  auto piece = piece_after(flow, obfs_prefix);
  if (!piece) return std::nullopt;
  return percent_decode_string(*piece);
}

std::string pack_tuic_options(const TuicOptions& options) {
  // Written by hand: the key order is part of the format, and nlohmann's json sorts keys.
  json::Writer w(json::Layout::compact);
  w.begin_object();
  w.key("congestion_control");
  w.string(options.congestion_control);
  w.key("udp_relay_mode");
  w.string(options.udp_relay_mode);
  w.key("udp_over_stream");
  w.boolean(options.udp_over_stream);
  w.key("zero_rtt_handshake");
  w.boolean(options.zero_rtt_handshake);
  w.key("heartbeat");
  w.string(options.heartbeat);
  w.key("network");
  w.string(options.network);
  w.end_object();
  return w.take();
}

TuicOptionsRead read_tuic_options(std::string_view flow) {
  TuicOptionsRead result;
  nlohmann::json value = nlohmann::json::parse(flow, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return result;
  auto text = [&](const char* key, std::optional<std::string>& out) {
    auto it = value.find(key);
    if (it != value.end() && it->is_string()) out = it->get<std::string>();
  };
  auto flag = [&](const char* key, std::optional<bool>& out) {
    auto it = value.find(key);
    if (it != value.end() && it->is_boolean()) out = it->get<bool>();
  };
  text("congestion_control", result.congestion_control);
  text("udp_relay_mode", result.udp_relay_mode);
  flag("udp_over_stream", result.udp_over_stream);
  flag("zero_rtt_handshake", result.zero_rtt_handshake);
  text("heartbeat", result.heartbeat);
  text("network", result.network);
  return result;
}

}  // namespace vorna::model
