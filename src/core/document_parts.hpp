#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

// Small helpers for the optional members of the configuration documents.
namespace vorna::core::parts {

// An optional text: std::optional or the model's out-of-line holder.
template <class Text>
  requires std::is_same_v<typename Text::value_type, std::string>
void put_if_set(nlohmann::json& object, std::string_view key, const Text& value) {
  if (value) object[key] = *value;
}

template <class Number>
  requires std::is_arithmetic_v<Number>
void put_if_set(nlohmann::json& object, std::string_view key, const std::optional<Number>& value) {
  if (value) object[key] = *value;
}

template <class Element>
void put_if_not_empty(nlohmann::json& object, std::string_view key, const std::vector<Element>& list) {
  if (!list.empty()) object[key] = list;
}

// Switches that the cores take as off when missing are written only when on.
inline void put_true_if(nlohmann::json& object, std::string_view key, bool on) {
  if (on) object[key] = true;
}

inline std::string text_or_empty(const std::optional<std::string>& value) { return value.value_or(std::string{}); }

template <std::size_t N>
nlohmann::json text_list(const std::array<std::string_view, N>& texts) {
  nlohmann::json list = nlohmann::json::array();
  for (std::string_view text : texts) list.push_back(text);
  return list;
}

}  // namespace vorna::core::parts
