#include "commands/result.hpp"

#include "json/writer.hpp"

namespace vorna::commands {

Result text_result(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  json::append_string(out, text);
  return JsonText{std::move(out)};
}

Result texts_result(const std::vector<std::string>& texts) {
  json::Writer writer(json::Layout::compact);
  writer.begin_array();
  for (const std::string& text : texts) writer.string(text);
  writer.end_array();
  return JsonText{writer.take()};
}

}  // namespace vorna::commands
