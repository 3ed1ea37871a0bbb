#pragma once

// The languages the web view gives its page (navigator.language and the default locale of
// JavaScript's Intl), taken from the process's locale names.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::shell {

// The names as language tags in their order ("en_US.UTF-8" gives "en-US"), without repeats.
// "C" and "POSIX" name no language: passed on, JavaScript takes them as a POSIX variant of
// English whose collation sorts by code point, so the page would sort names unlike any
// browser. Without a language the page gets "en-US".
std::vector<std::string> web_languages(std::span<const std::string_view> locale_names);

}  // namespace vorna::shell
