#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Walks a core configuration document against a schema written from the core's own
// documentation (tests/fixtures/core/schema/). The schema names, per object, the fields the
// core's decoder accepts, their JSON kinds, the values it accepts where it lists them, and the
// versions in which each field is accepted; see the "about" text of each schema file.
namespace vorna::core::schema {

struct Finding {
  std::string path;     // where in the document, e.g. outbounds[0].transport.header_type
  std::string problem;  // "unknown field", "is a string, expected integer", "removed in 1.13.0", ...
};

class Schema {
 public:
  // Reads tests/fixtures/core/schema/<name>.json once; throws with the reason when it cannot.
  static const Schema& fixture(const std::string& name);

  // The versions the schema describes, oldest first.
  const std::vector<std::string>& versions() const { return versions_; }

  // What the given version of the core refuses in the document. A deprecated field that the
  // version still accepts is reported in `deprecated` instead, so a caller can tell a
  // warning from a refusal.
  struct Report {
    std::vector<Finding> refused;
    std::vector<Finding> deprecated;
  };
  Report check(const nlohmann::json& document, const std::string& version) const;
  Report check(const nlohmann::json& value, const std::string& object, const std::string& path,
               const std::string& version) const;

  // The raw description of one object ("source", "fields", ...), for checks a schema states
  // as data but the walk does not apply (Xray-core's transports for REALITY, say).
  const nlohmann::json& object(const std::string& name) const;

 private:
  nlohmann::json objects_;
  std::vector<std::string> versions_;
  std::string root_;
  bool case_insensitive_keys_ = false;
};

// "1 problem" lines for a failure message.
std::string describe(const std::vector<Finding>& findings);

}  // namespace vorna::core::schema
