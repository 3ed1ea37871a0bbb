#include "core/custom_owned.hpp"

#include <algorithm>
#include <string>

#include "core/custom_owned_shapes.hpp"

namespace vorna::core::manager {
namespace {

using nlohmann::json;

// A name as Go's decoder folds it: ASCII letters in lower case, and the two letters outside
// ASCII that Unicode folds onto ASCII ones, the Kelvin sign (k) and the long s (s).
std::string folded(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (name.substr(i, 2) == "\xC5\xBF") {  // U+017F
      out += 's';
      i += 1;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A
      out += 'k';
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

bool of_dropped_kind(const json& element, const Shape& shape) {
  if (shape.kind_member.empty() || !element.is_object()) return false;
  for (const auto& [key, value] : element.items()) {
    if (!same_field(key, shape.kind_member) || !value.is_string()) continue;
    for (const auto kind : shape.dropped_kinds)
      if (same_field(value.get_ref<const std::string&>(), kind)) return true;
  }
  return false;
}

// Keeps of an object only the user's fields of its shape; an array is taken element by
// element. Nesting is bounded by the document reader's depth limit.
void keep_known(json& value, const Shape& shape) {
  if (value.is_array()) {
    auto& elements = value.get_ref<json::array_t&>();
    std::erase_if(elements, [&](const json& element) { return of_dropped_kind(element, shape); });
    for (auto& element : elements) keep_known(element, shape);
    return;
  }
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end();) {
    const Field* field = shape.field(it.key());
    if (field == nullptr || field->keeping != Keeping::user) {
      it = value.erase(it);
      continue;
    }
    if (field->below != nullptr) keep_known(*it, *field->below);
    ++it;
  }
}

}  // namespace

const Field* Shape::field(std::string_view member) const {
  // The member is folded once; the table's names are ASCII, folded as they are compared.
  const std::string name = folded(member);
  const auto same = [&](std::string_view candidate) {
    return std::ranges::equal(candidate, name, [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
  };
  for (const Shape* shape = this; shape != nullptr; shape = shape->also)
    for (const auto& candidate : shape->fields)
      if (same(candidate.name)) return &candidate;
  return nullptr;
}

const Shape& custom_document_shape(model::CoreType core) {
  if (core == model::CoreType::Xray) return xray_document_shape();
  return singbox_document_shape();
}

bool same_field(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

void keep_user_members(json& document, model::CoreType core) {
  if (document.is_object()) keep_known(document, custom_document_shape(core));
}

}  // namespace vorna::core::manager
