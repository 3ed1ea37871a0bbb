// The reading of a reply over arbitrary bytes: the first line is the Content-Type value, the
// next two the profile-title and content-disposition values, the rest the body. The body must
// always decode to valid UTF-8 (a UTF-8 body without BOM unchanged), and a name hint must be
// valid UTF-8 without blanks at its ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/utf8.hpp"
#include "proxy/subscription/charset.hpp"
#include "proxy/subscription/naming.hpp"

namespace {

std::string_view take_line(std::string_view& rest) {
  std::size_t feed = rest.find('\n');
  std::string_view line = rest.substr(0, feed);
  rest = feed == std::string_view::npos ? std::string_view{} : rest.substr(feed + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace sub = vorna::proxy::subscription;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view content_type = take_line(rest);
  const std::string_view title = take_line(rest);
  const std::string_view disposition = take_line(rest);
  const std::string_view body = rest;

  const std::string text = sub::decode_body(body, content_type);
  if (!vorna::json::is_valid_utf8(text)) __builtin_trap();
  const auto label = sub::charset_parameter(content_type);
  const sub::TextEncoding* encoding = label ? sub::encoding_for_label(*label) : nullptr;
  const bool utf8 = encoding == nullptr || encoding->name == "utf-8";
  const bool has_bom = body.starts_with("\xEF\xBB\xBF") || body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF");
  if (utf8 && !has_bom && vorna::json::is_valid_utf8(body) && text != body) __builtin_trap();

  const std::vector<sub::HttpHeader> headers{{"profile-title", std::string(title)},
                                             {"content-disposition", std::string(disposition)}};
  if (const auto hint = sub::subscription_name_from_headers(headers)) {
    if (hint->empty() || !vorna::json::is_valid_utf8(*hint)) __builtin_trap();
    if (hint->front() == ' ' || hint->back() == ' ' || hint->back() == '\t') __builtin_trap();
  }
  const std::string name = sub::subscription_name_from_url(title);
  if (name.empty() || !vorna::json::is_valid_utf8(name)) __builtin_trap();
  return 0;
}
