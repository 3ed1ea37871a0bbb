#include "lib/acl.hpp"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace vorna::shell::acl {
namespace {

std::string plugin_name(std::string_view key) {
  constexpr std::string_view core_prefix = "core:";
  return std::string(key.starts_with(core_prefix) ? key.substr(core_prefix.size()) : key);
}

// "core:path:default" -> {"core:path", "default"}; a name without ":" stays in `home`.
std::pair<std::string, std::string> split_reference(std::string_view home, std::string_view reference) {
  const auto colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {std::string(home), std::string(reference)};
  return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

void add_entry(std::vector<AccessEntry>& entries, AccessEntry entry) {
  const bool present = std::ranges::any_of(entries, [&](const AccessEntry& other) {
    return other.local == entry.local && other.windows == entry.windows && other.webviews == entry.webviews &&
           other.scope == entry.scope;
  });
  if (!present) entries.push_back(std::move(entry));
}

class Resolver {
 public:
  Resolver(const Catalogue& catalogue, const Capability& capability, ResolvedTable& table)
      : catalogue_(catalogue), capability_(capability), table_(table) {}

  std::expected<void, std::string> expand(const std::string& key, const std::string& name,
                                          std::optional<std::uint32_t> scope, int depth = 0) {
    if (depth > 16) return std::unexpected("permission sets nest too deeply at " + key + ":" + name);
    const auto manifest = catalogue_.find(key);
    if (manifest == catalogue_.end()) return std::unexpected("unknown plugin " + key);
    const PermissionSet* set = nullptr;
    if (name == "default" && manifest->second.default_set) set = &*manifest->second.default_set;
    if (auto found = manifest->second.permission_sets.find(name); found != manifest->second.permission_sets.end())
      set = &found->second;
    if (set != nullptr) {
      for (const std::string& member : set->permissions) {
        auto [member_key, member_name] = split_reference(key, member);
        if (auto done = expand(member_key, member_name, scope, depth + 1); !done) return done;
      }
      return {};
    }
    const auto permission = manifest->second.permissions.find(name);
    if (permission == manifest->second.permissions.end()) return std::unexpected("unknown permission " + key + ":" + name);
    const AccessEntry entry{capability_.local, capability_.windows, capability_.webviews, scope};
    const std::string prefix = "plugin:" + plugin_name(key) + "|";
    for (const std::string& command : permission->second.commands_allowed) add_entry(table_.allowed[prefix + command], entry);
    for (const std::string& command : permission->second.commands_denied) add_entry(table_.denied[prefix + command], entry);
    return {};
  }

 private:
  const Catalogue& catalogue_;
  const Capability& capability_;
  ResolvedTable& table_;
};

bool entry_applies(const AccessEntry& entry, const Caller& caller) {
  if (entry.local != caller.local) return false;
  const auto matches = [](const std::vector<std::string>& patterns, const std::string& label) {
    return std::ranges::any_of(patterns, [&](const std::string& pattern) { return glob_match(pattern, label); });
  };
  return matches(entry.windows, caller.window) || matches(entry.webviews, caller.webview);
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one back-track point: linear in practice, never recursive.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++, resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1, t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::expected<ResolvedTable, std::string> resolve(const Catalogue& catalogue, const Capability& capability) {
  ResolvedTable table;
  Resolver resolver(catalogue, capability, table);
  std::uint32_t next_scope = 1;
  for (const Grant& grant : capability.grants) {
    std::optional<std::uint32_t> scope;
    if (!grant.allow.empty()) {
      scope = next_scope++;
      table.scopes[*scope] = Scope{grant.allow, {}};
    }
    auto [key, name] = split_reference("", grant.permission);
    if (auto done = resolver.expand(key, name, scope); !done) return std::unexpected(done.error());
  }
  return table;
}

const ResolvedTable& resolved_table() {
  // The data is fixed; a failure here is a fault of the program's own tables.
  static const ResolvedTable table = [] {
    auto resolved = resolve(catalogue(), capability());
    if (!resolved) throw std::logic_error("the capability does not resolve: " + resolved.error());
    return *std::move(resolved);
  }();
  return table;
}

std::expected<std::vector<AccessEntry>, std::string> check(const ResolvedTable& table, std::string_view command,
                                                           const Caller& caller) {
  const std::string key(command);
  const auto refused = [&] { return std::unexpected("Command " + key + " not allowed by ACL"); };
  if (auto denied = table.denied.find(key); denied != table.denied.end())
    if (std::ranges::any_of(denied->second, [&](const AccessEntry& entry) { return entry_applies(entry, caller); }))
      return refused();
  std::vector<AccessEntry> applying;
  if (auto allowed = table.allowed.find(key); allowed != table.allowed.end())
    for (const AccessEntry& entry : allowed->second)
      if (entry_applies(entry, caller)) applying.push_back(entry);
  if (applying.empty()) return refused();
  return applying;
}

}  // namespace vorna::shell::acl
