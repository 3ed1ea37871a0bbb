#pragma once

// Which plugin commands a page may call: the permission catalogue of the plugins the program
// carries, the application's one capability, the access table resolved from the two, and the
// check of one call against that table.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorna::shell::acl {

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // "name" of this manifest, or "<plugin key>:<name>"
};

struct Permission {
  std::string identifier;  // "allow-…" or "deny-…"
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
};

struct Manifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
};

// Plugin key ("core:window", "shell", …) -> manifest.
using Catalogue = std::map<std::string, Manifest>;

struct Grant {
  std::string permission;             // "core:default", "shell:allow-open", …
  std::vector<nlohmann::json> allow;  // scope values attached by the capability
};

struct Capability {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = true;  // the application's own pages only
  std::vector<Grant> grants;
};

struct AccessEntry {
  bool local = true;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::uint32_t> scope;
};

struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Keys are "plugin:<plugin>|<command>".
struct ResolvedTable {
  std::map<std::string, std::vector<AccessEntry>> allowed;
  std::map<std::string, std::vector<AccessEntry>> denied;
  std::map<std::uint32_t, Scope> scopes;
  bool app_manifest = false;
};

// The data the program is built with.
const Catalogue& catalogue();
const Capability& capability();
// Resolved once from the two above.
const ResolvedTable& resolved_table();

// Expands a capability against a catalogue (exposed for the tests' own small catalogues).
// An unknown permission or manifest is an error naming it.
std::expected<ResolvedTable, std::string> resolve(const Catalogue& catalogue, const Capability& capability);

// Who makes a call.
struct Caller {
  std::string window = "main";
  std::string webview = "main";
  bool local = true;  // the page is one of ours (our scheme and host)
};

// The entries of `command` that apply to the caller, with their scopes; a refused call gives
// "Command {command} not allowed by ACL". Only for names that begin with "plugin:".
std::expected<std::vector<AccessEntry>, std::string> check(const ResolvedTable& table, std::string_view command,
                                                           const Caller& caller);

// Whether a text matches a glob pattern of "*" (any run) and "?" (one character).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace vorna::shell::acl
