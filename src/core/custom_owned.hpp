#pragma once

// What of a custom server's own document reaches the core. A document can come from a
// subscription, so it keeps only what describes the connection (the servers, how to reach
// them, the routing and DNS that shape the traffic); whatever opens a listener, serves or
// writes files, reads files the document names, creates kernel interfaces or calls out on its
// own is the program's: it writes its own or nothing.
//
// The table is a tree of shapes, one per kind of object, written from each core's own
// configuration documentation. At every object a shape describes, a member without a field
// is dropped: only what is known to be safe stays. Below a field without a shape, the value
// is kept whole (nothing there can open, write or create anything).

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/enums.hpp"

namespace vorna::core::manager {

enum class Keeping {
  user,     // kept as the document wrote it, its own shape applied below
  program,  // the merge writes the program's own; the document's is discarded
  dropped,  // removed
};

struct Shape;

// One member of an object.
struct Field {
  std::string_view name;
  Keeping keeping;
  // The shape of the value (of each element, for an array); null: the value is kept whole.
  const Shape* below = nullptr;
  std::string_view why = {};  // what it does, after the core's documentation
};

// One kind of object: the members it may keep.
struct Shape {
  std::string_view name;  // for tests and readers: "Xray-core TLS settings"
  std::span<const Field> fields;
  // A shape whose fields are known here as well (download settings are stream settings and
  // their own address).
  const Shape* also = nullptr;
  // For the elements of an array of this shape: those whose member `kind_member` names one of
  // `dropped_kinds` are removed whole (a sing-box outbound of type "tor", say).
  std::string_view kind_member = {};
  std::span<const std::string_view> dropped_kinds = {};

  // The field of this shape (or of `also`) that the name matches, or null.
  const Field* field(std::string_view member) const;
};

// The shape of a whole document of the core: sing-box or Xray-core.
const Shape& custom_document_shape(model::CoreType core);

// Both cores decode with Go's encoding/json, which matches a field name by Unicode case
// folding (ASCII case, and the Kelvin sign and long s for k and s), so the table's names and
// kinds match that way too.
bool same_field(std::string_view a, std::string_view b);

// Applies the table to a document object: drops what is not the user's, the program's
// members included (the merge writes those afterwards), at every depth the table describes.
// Other values are left alone.
void keep_user_members(nlohmann::json& document, model::CoreType core);

}  // namespace vorna::core::manager
