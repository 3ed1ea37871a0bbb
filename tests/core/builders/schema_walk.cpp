/*
 * Checks a JSON document against a schema loaded from a fixture file and collects what a given
 * core version refuses or deprecates. Schema::fixture loads and caches the schema, and
 * Schema::check runs a short-lived Walk over the document. The walk is recursive: object() pairs
 * members with field descriptions, field() applies the version limits, and value() checks the kind
 * and returns to object() for nested objects. Findings go into one shared Report and the walk
 * continues with the next member, so a single check can list many problems. Faults in the document
 * become findings, while an unreadable schema file throws.
 */
#include "schema_walk.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace vorna::core::schema {
namespace {

using nlohmann::json;

// "1.12.18" as numbers; "current" (a schema with one undated version) compares equal to itself.
std::array<int, 3> version_numbers(const std::string& text) {
  // Parts that are absent stay 0, so "1.12" equals "1.12.0".
  std::array<int, 3> numbers{0, 0, 0};
  std::size_t at = 0;
  for (int& number : numbers) {
    if (at >= text.size()) break;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), number);
    if (error != std::errc{}) throw std::runtime_error("bad version in schema: " + text);
    // Steps over the one character that ended the number, whatever it is. For "1.12.18" the reads
    // start at 0, 2 and 5. Text after the third number is not looked at, so "1.13.0-beta.1" counts
    // as 1.13.0.
    at = static_cast<std::size_t>(end - text.data()) + 1;
  }
  return numbers;
}

bool at_or_after(const std::string& version, const std::string& mark) {
  // Must come before the numeric comparison, which would throw on "current". Against a numbered
  // version the answer is false in both directions.
  if (version == "current" || mark == "current") return version == mark;
  // Arrays compare element by element, so 1.9.0 is below 1.12.18, which a text comparison would
  // get the wrong way round.
  return version_numbers(version) >= version_numbers(mark);
}

std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::string: return "string";
    case json::value_t::boolean: return "boolean";
    // The library stores parsed non-negative integers as unsigned and negative ones as signed, so
    // both must map to one kind. A literal 1.0 is a float and does not pass as an integer.
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer";
    case json::value_t::number_float: return "number";
    case json::value_t::object: return "object";
    case json::value_t::array: return "array";
    case json::value_t::null: return "null";
    default: return "other";
  }
}

std::string lower(std::string text) {
  // The unsigned char parameter matters: a negative char from a non-ASCII byte would be undefined
  // behaviour in std::tolower.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Holds references to the schema objects, the version and the report, so it must not outlive the
// check call that creates it.
class Walk {
 public:
  Walk(const json& objects, bool case_insensitive, const std::string& version, Schema::Report& report)
      : objects_(objects), case_insensitive_(case_insensitive), version_(version), report_(report) {}

  void object(const json& value, const std::string& name, const std::string& path) {
    if (!value.is_object()) return refuse(path, "is " + kind_of(value) + ", expected object");
    const json& spec = objects_.at(name);
    if (spec.contains("variants")) {
      const json& variants = spec["variants"];
      const std::string key = variants["key"];
      const auto selector = value.find(key);
      if (selector == value.end() || !selector->is_string())
        return refuse(path, "has no text \"" + key + "\" to choose its kind by");
      const std::string chosen = *selector;
      if (!variants["objects"].contains(chosen)) return refuse(path + "." + key, "unknown " + key + " \"" + chosen + "\"");
      // The chosen variant replaces this description completely: the same value is walked again at
      // the same path, and fields listed beside "variants" are not used. The variant therefore has
      // to list the selector key itself, directly or through an include, or that key is refused as
      // unknown.
      return object(value, variants["objects"][chosen].get<std::string>(), path);
    }
    // Must stay alive through both loops, because find_field returns pointers into it.
    const json fields = collect_fields(spec);
    for (const auto& [key, member] : value.items()) {
      const json* field = find_field(fields, key);
      const std::string where = path.empty() ? key : path + "." + key;
      if (!field) {
        refuse(where, "unknown field");
        continue;
      }
      this->field(member, *field, where);
    }
    // Fields the core cannot start without ("required": the source names why).
    for (const auto& [key, field] : fields.items())
      if (field.value("required", false) && !find_member(value, key))
        refuse(path.empty() ? key : path + "." + key, "missing, and required");
  }

 private:
  // Merges the included groups first, in order and recursively, and the object's own fields last.
  // A later description replaces an earlier one of the same name as a whole. Groups must not
  // include each other in a circle, since nothing here stops the recursion.
  json collect_fields(const json& spec) const {
    json fields = json::object();
    if (spec.contains("include"))
      for (const auto& group : spec["include"]) fields.update(collect_fields(objects_.at(group.get<std::string>())));
    if (spec.contains("fields")) fields.update(spec["fields"]);
    return fields;
  }

  bool find_member(const json& value, const std::string& key) const {
    if (value.contains(key)) return true;
    if (!case_insensitive_) return false;
    for (const auto& [name, member] : value.items())
      if (lower(name) == lower(key)) return true;
    return false;
  }

  // An exact match wins over one that differs only in case. The result points into the given
  // fields, or is null when the name is unknown.
  const json* find_field(const json& fields, const std::string& key) const {
    if (auto exact = fields.find(key); exact != fields.end()) return &*exact;
    if (!case_insensitive_) return nullptr;
    for (const auto& [name, field] : fields.items())
      if (lower(name) == lower(key)) return &field;
    return nullptr;
  }

  // Limits are inclusive, and removal outranks deprecation. With deprecated 1.11.0 and removed
  // 1.13.0, version 1.12.18 yields a deprecation and 1.13.0 a refusal. A version finding does not
  // end the check, so a wrong kind is reported as well.
  void field(const json& value, const json& spec, const std::string& path) {
    if (spec.contains("since") && !at_or_after(version_, spec["since"]))
      refuse(path, "accepted only since " + spec["since"].get<std::string>());
    if (spec.contains("removed") && at_or_after(version_, spec["removed"]))
      refuse(path, "removed in " + spec["removed"].get<std::string>());
    else if (spec.contains("deprecated") && at_or_after(version_, spec["deprecated"]))
      report_.deprecated.push_back({path, "deprecated in " + spec["deprecated"].get<std::string>()});
    this->value(value, spec, spec["kind"].get<std::string>(), path);
  }

  // The kind is passed apart from the description so that array items can be checked with the
  // array's own description. A "values" list on an array of strings thus applies to the separate
  // items.
  void value(const json& value, const json& spec, const std::string& kind, const std::string& path) {
    if (kind == "any") return;
    if (kind == "array") {
      const std::string items = spec.value("items", "any");
      if (!value.is_array()) {
        // A lone value is checked as if it were an item, and its path gets no index.
        if (spec.value("one_or_many", false)) return element(value, spec, items, path);
        return refuse(path, "is " + kind_of(value) + ", expected array");
      }
      for (std::size_t i = 0; i < value.size(); ++i) element(value[i], spec, items, path + "[" + std::to_string(i) + "]");
      return;
    }
    if (kind == "string_or_object") {
      if (value.is_string()) return;
      return object(value, spec["object"], path);
    }
    if (kind == "string_map") {
      if (!value.is_object()) return refuse(path, "is " + kind_of(value) + ", expected object of texts");
      for (const auto& [key, member] : value.items())
        if (!member.is_string()) refuse(path + "." + key, "is " + kind_of(member) + ", expected string");
      return;
    }
    if (kind == "object") return object(value, spec["object"], path);
    if (kind_of(value) != kind) return refuse(path, "is " + kind_of(value) + ", expected " + kind);
    if (spec.contains("values") && std::ranges::find(spec["values"], value) == spec["values"].end())
      refuse(path, "value " + value.dump() + " is not one the core accepts");
  }

  void element(const json& item, const json& spec, const std::string& items, const std::string& path) {
    if (items == "object") return object(item, spec["object"], path);
    value(item, spec, items, path);
  }

  void refuse(const std::string& path, std::string problem) { report_.refused.push_back({path, std::move(problem)}); }

  const json& objects_;
  bool case_insensitive_;
  const std::string& version_;
  Schema::Report& report_;
};

}  // namespace

const Schema& Schema::fixture(const std::string& name) {
  static std::map<std::string, Schema> loaded;
  static std::mutex guard;
  // Held while loading too, so threads asking for the same name parse the file once. A failed load
  // stores nothing, and the next call tries again.
  const std::lock_guard lock(guard);
  if (auto found = loaded.find(name); found != loaded.end()) return found->second;
  const std::string file = std::string(VORNA_FIXTURES_DIR) + "/core/schema/" + name + ".json";
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read schema " + file);
  const json text = json::parse(in);
  Schema schema;
  schema.objects_ = text.at("objects");
  schema.versions_ = text.at("versions").get<std::vector<std::string>>();
  schema.root_ = text.at("root");
  schema.case_insensitive_keys_ = text.value("case_insensitive_keys", false);
  // References to std::map elements survive later insertions, so the returned schema stays valid
  // while others are loaded.
  return loaded.emplace(name, std::move(schema)).first->second;
}

Schema::Report Schema::check(const json& document, const std::string& version) const {
  return check(document, root_, "", version);
}

// Starts at a named object instead of the root. The given path becomes the prefix of the findings,
// so a fragment can be reported at its place in the full document.
Schema::Report Schema::check(const json& value, const std::string& object, const std::string& path,
                             const std::string& version) const {
  Report report;
  Walk(objects_, case_insensitive_keys_, version, report).object(value, object, path);
  return report;
}

const json& Schema::object(const std::string& name) const { return objects_.at(name); }

std::string describe(const std::vector<Finding>& findings) {
  std::string text;
  for (const auto& finding : findings) text += "  " + finding.path + ": " + finding.problem + "\n";
  return text;
}

}  // namespace vorna::core::schema
