#include "json/token_stream.hpp"

#include <nlohmann/json.hpp>

namespace vorna::json {
namespace {

// Returns false once the depth limit is passed; the error token then ends the stream.
bool walk(TokenStream& out, const nlohmann::json& value, int depth) {
  using value_t = nlohmann::json::value_t;
  switch (value.type()) {
    case value_t::null:
    case value_t::discarded:
      out.push(TokenKind::null, 0);
      return true;
    case value_t::boolean:
      out.push_boolean(value.get<bool>(), 0);
      return true;
    case value_t::number_integer: {
      auto i = value.get<std::int64_t>();
      if (i < 0) {
        out.push_negative(i, 0);
      } else {
        out.push_unsigned(static_cast<std::uint64_t>(i), 0);
      }
      return true;
    }
    case value_t::number_unsigned:
      out.push_unsigned(value.get<std::uint64_t>(), 0);
      return true;
    case value_t::number_float:
      out.push_text(TokenKind::floating, value.dump(), 0);
      return true;
    case value_t::string:
      out.push_text(TokenKind::string, value.get_ref<const std::string&>(), 0);
      return true;
    case value_t::binary:
      out.push_error("invalid type: byte array", {}, 0);
      return false;
    case value_t::array:
    case value_t::object:
      break;
  }
  if (depth >= TokenStream::max_depth) {
    out.push_error("recursion limit exceeded", {}, 0);
    return false;
  }
  if (value.is_array()) {
    std::size_t begin = out.size();
    out.push(TokenKind::begin_array, 0);
    for (std::size_t i = 0; i < value.size(); ++i) out.add_element_to(begin);
    for (const auto& element : value) {
      if (!walk(out, element, depth + 1)) return false;
    }
    out.push(TokenKind::end_array, 0);
    return true;
  }
  // nlohmann::json keeps its members in a std::map: ascending byte order of the keys.
  out.push(TokenKind::begin_object, 0);
  for (const auto& [key, member] : value.items()) {
    out.push_text(TokenKind::key, key, 0);
    if (!walk(out, member, depth + 1)) return false;
  }
  out.push(TokenKind::end_object, 0);
  return true;
}

}  // namespace

void TokenStream::push_text(TokenKind kind, std::string_view text, std::size_t end) {
  Token token{end, kind, {.u = 0}};
  token.value.text = {static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(text.size())};
  arena_.append(text);
  tokens_.push_back(token);
}

void TokenStream::push_error(std::string message, std::string_view last_token, std::size_t end) {
  error_message_ = std::move(message);
  push_text(TokenKind::error, last_token, end);
}

TokenStream TokenStream::from_value(const nlohmann::json& value) {
  TokenStream stream;
  walk(stream, value, 0);
  return stream;
}

}  // namespace vorna::json
