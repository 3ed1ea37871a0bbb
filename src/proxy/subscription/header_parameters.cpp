#include "proxy/subscription/header_parameters.hpp"

namespace vorna::proxy::subscription {

std::vector<HeaderParameter> header_parameters(std::string_view text) {
  auto is_http_whitespace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::vector<HeaderParameter> parameters;
  std::size_t pos = text.find(';');
  while (pos != std::string_view::npos && pos < text.size()) {
    ++pos;  // past the ";"
    while (pos < text.size() && is_http_whitespace(text[pos])) ++pos;
    std::size_t name_end = pos;
    while (name_end < text.size() && text[name_end] != ';' && text[name_end] != '=') ++name_end;
    std::string_view name = text.substr(pos, name_end - pos);
    pos = name_end;
    if (pos >= text.size() || text[pos] == ';') continue;
    ++pos;  // past the "="
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
      ++pos;
      while (pos < text.size() && text[pos] != '"') {
        if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
        value += text[pos++];
      }
      pos = text.find(';', pos);
    } else {
      std::size_t value_end = text.find(';', pos);
      std::string_view raw = text.substr(pos, value_end == std::string_view::npos ? value_end : value_end - pos);
      while (!raw.empty() && is_http_whitespace(raw.back())) raw.remove_suffix(1);
      value = raw;
      pos = value_end;
    }
    parameters.push_back({name, std::move(value)});
  }
  return parameters;
}

}  // namespace vorna::proxy::subscription
