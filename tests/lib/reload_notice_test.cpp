// The page that stands in for the interface once the reload budget is spent.
#include "lib/reload_notice.hpp"

#include <gtest/gtest.h>

namespace vorna::shell {
namespace {

TEST(ReloadNotice, TellsInTheUsersLanguageAndItsButtonLoadsThePage) {
  struct Case {
    std::string_view language;
    std::string_view lang;
    std::string_view button;
  };
  for (const Case& test : {Case{"en", "en", "Load the page again"}, Case{"ru", "ru", "Загрузить страницу снова"},
                           Case{"de", "en", "Load the page again"}}) {
    SCOPED_TRACE(test.language);
    const std::string page = reload_notice_page(test.language, "vorna-app://localhost/index.html");
    EXPECT_NE(page.find("<html lang=\"" + std::string(test.lang) + "\">"), std::string::npos);
    EXPECT_NE(page.find("<form method=\"get\" action=\"vorna-app://localhost/index.html\"><button type=\"submit\" "
                        "autofocus>" + std::string(test.button) + "</button></form>"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("<script"), std::string::npos) << "the notice works without script";
  }
}

}  // namespace
}  // namespace vorna::shell
