#include "lib/web_languages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorna::shell {
namespace {

struct Case {
  std::vector<std::string_view> names;
  std::vector<std::string> tags;
};

TEST(WebLanguages, LocaleNamesBecomeTagsAndTheCLocaleBecomesEnglish) {
  const std::vector<Case> cases = {
      // What GLib gives for LANG=ru_RU.UTF-8: the variants, then C.
      {{"ru_RU.UTF-8", "ru_RU", "ru.UTF-8", "ru", "C.UTF-8", "C"}, {"ru-RU", "ru"}},
      {{"de_DE@euro", "de_DE", "de", "C"}, {"de-DE", "de"}},
      // LANG=C.UTF-8, as in many services and containers, and a bare POSIX locale.
      {{"C.UTF-8", "C"}, {"en-US"}},
      {{"POSIX"}, {"en-US"}},
      {{}, {"en-US"}},
      {{"pt_BR", "en_GB", "pt_BR.UTF-8"}, {"pt-BR", "en-GB"}},
  };
  for (const Case& c : cases) EXPECT_EQ(web_languages(c.names), c.tags) << c.names.size();
}

}  // namespace
}  // namespace vorna::shell
