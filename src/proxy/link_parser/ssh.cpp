#include "proxy/link_parser/common.hpp"
#include "proxy/link_parser/schemes.hpp"
#include "model/percent.hpp"

namespace vorna::proxy::link_parser {
namespace {

std::optional<std::string> unless_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

ParseResult parse_ssh_link(std::string_view link) {
  auto parsed = read_url_link(link, "SSH Server", 22);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const Query& query = parsed->query;

  model::SshSettings ssh;
  ssh.user = unless_empty(model::percent_decode_string(parsed->url.username));
  ssh.password = unless_empty(model::percent_decode_string(parsed->url.password));
  ssh.private_key = query.text("private_key");
  ssh.private_key_path = query.text("private_key_path");
  ssh.private_key_passphrase = query.text("private_key_passphrase");
  // One host key per link, commas and all.
  if (auto host_key = query.text("host_key")) ssh.host_key = std::vector<std::string>{std::move(*host_key)};
  if (const std::string* algorithms = query.find("host_key_algorithms")) {
    ssh.host_key_algorithms = split_trimmed_list(*algorithms);
  }
  ssh.client_version = query.text("client_version");

  model::Server server = blank_server(model::Protocol::ssh);
  server.name = std::move(parsed->name);
  server.address = std::move(parsed->address);
  server.port = parsed->port;
  server.password = ssh.password;
  server.ssh_settings = std::move(ssh);
  return server;
}

}  // namespace vorna::proxy::link_parser
