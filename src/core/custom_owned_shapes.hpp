#pragma once

// The two cores' tables of custom_owned.hpp, one file each.

#include "core/custom_owned.hpp"

namespace vorna::core::manager {

const Shape& xray_document_shape();
const Shape& singbox_document_shape();

// Rows of the tables: a member kept (with the shape of its value, if the table describes
// one), and a member the table names to say why it goes.
constexpr Field kept(std::string_view name, const Shape* below = nullptr) { return Field{name, Keeping::user, below}; }
constexpr Field dropped(std::string_view name, std::string_view why) { return Field{name, Keeping::dropped, nullptr, why}; }

}  // namespace vorna::core::manager
