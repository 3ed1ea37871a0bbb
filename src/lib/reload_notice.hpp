#pragma once

// What the window shows in place of its page once the page has been loaded again as often as
// the reload budget allows: a plain message and a button that loads the page once more.

#include <string>
#include <string_view>

namespace vorna::shell {

// The whole page, no script: English, or Russian for "ru". The button submits a form to
// `page`, which loads it.
std::string reload_notice_page(std::string_view language, std::string_view page);

}  // namespace vorna::shell
