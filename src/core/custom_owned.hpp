#pragma once

// What of a custom server's own document reaches the core. A document can come from a
// subscription, so it keeps only what describes the connection (the servers, how to reach
// them, the routing and DNS that shape the traffic); whatever opens a listener, serves or
// writes files, or calls out on its own is the program's: it writes its own or nothing.

#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/enums.hpp"

namespace vorna::core::manager {

enum class Keeping {
  user,     // kept as the document wrote it, less what a `dropped` row inside it removes
  program,  // the merge writes the program's own; the document's is discarded
  dropped,  // removed
};

// One row of the table. A row with neither `inside` nor `type` is about a top-level member;
// a top-level member without a row is dropped (a core may grow listeners under new names).
struct DocumentRule {
  std::string_view member;  // a top-level member
  // Keys separated by '/' below the member, or below each element of an array member; the
  // last one is removed. Empty: the member itself.
  std::string_view inside;
  // For an array member: the elements whose "type" is this are removed.
  std::string_view type;
  Keeping keeping;
  std::string_view why;  // what it does, after the core's documentation
};

// The table of the core: sing-box or Xray-core.
std::span<const DocumentRule> custom_document_rules(model::CoreType core);

// Both cores decode with Go's encoding/json, which matches a field name by Unicode case
// folding (ASCII case, and the Kelvin sign and long s for k and s), so the table's names and
// types match that way too.
bool same_field(std::string_view a, std::string_view b);

// The keys of a row's `inside`, outermost first.
std::vector<std::string_view> inside_keys(std::string_view inside);

// Applies the table to a document object: drops what is not the user's, the program's
// members included (the merge writes those afterwards). Other values are left alone.
void keep_user_members(nlohmann::json& document, model::CoreType core);

}  // namespace vorna::core::manager
