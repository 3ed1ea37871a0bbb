#pragma once

// A script string as the bytes it holds. A C string of it (jsc_value_to_string) ends at its
// first NUL and would say less than the page sent: "token\0more" would read as "token". Header
// only and JavaScriptCore alone, so that the page extension shares it with the shell.

#include <jsc/jsc.h>

#include <cstring>
#include <optional>
#include <string_view>

#include "lib/gtk/object_ptr.hpp"

namespace vorna::shell::gtk {

class ScriptText {
 public:
  // The UTF-8 bytes of a string value; nothing for any other value or a string with a NUL.
  static std::optional<ScriptText> of(JSCValue* value) {
    if (value == nullptr || !jsc_value_is_string(value)) return std::nullopt;
    ScriptText text(BytesPtr(jsc_value_to_string_as_bytes(value)));
    if (!text.bytes_ || std::memchr(text.view().data(), '\0', text.view().size()) != nullptr) return std::nullopt;
    return text;
  }

  std::string_view view() const {
    gsize size = 0;
    const void* data = g_bytes_get_data(bytes_.get(), &size);
    return {static_cast<const char*>(data), size};
  }

 private:
  explicit ScriptText(BytesPtr bytes) : bytes_(std::move(bytes)) {}
  BytesPtr bytes_;
};

}  // namespace vorna::shell::gtk
