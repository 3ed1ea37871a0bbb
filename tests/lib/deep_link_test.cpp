#include "lib/deep_link.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib/logging.hpp"
#include "lib/resource_dir.hpp"
#include "temp_folder.hpp"

namespace vorna::shell {
namespace {

constexpr std::string_view link = "vorna://import/https%3A%2F%2Fexample.test%2Fsub%3Ftoken%3Da%2Bb";

TEST(DeepLinkRecording, RecordsOnlyOneLinkOfOurSchemeAfterTheProgramPath) {
  const std::string text(link);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> recorded;
  };
  const std::vector<Case> cases{
      {"no argument", {"vorna"}, std::nullopt},
      {"one link", {"vorna", text}, text},
      {"upper-case scheme", {"vorna", "VoRNA://import/x"}, "vorna://import/x"},
      {"two arguments", {"vorna", text, text}, std::nullopt},
      {"not a URL", {"vorna", "import/x"}, std::nullopt},
      {"scheme starting with a digit", {"vorna", "1vorna://x"}, std::nullopt},
      {"another scheme", {"vorna", "https://example.test/"}, std::nullopt},
      {"the program path alone is never a link", {std::string(text)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeepLinks links;
    EXPECT_EQ(links.record(c.args, "vorna"), c.recorded);
    EXPECT_EQ(links.current(), c.recorded ? nlohmann::json::array({*c.recorded}) : nlohmann::json(nullptr));
  }
}

TEST(DeepLinkRecording, ANewLinkReplacesTheListAndANonLinkKeepsIt) {
  DeepLinks links;
  links.record(std::vector<std::string>{"vorna", "vorna://a"}, "vorna");
  links.record(std::vector<std::string>{"vorna", "vorna://b"}, "vorna");
  EXPECT_EQ(links.current(), nlohmann::json::array({"vorna://b"}));
  links.record(std::vector<std::string>{"vorna", "https://c"}, "vorna");
  EXPECT_EQ(links.current(), nlohmann::json::array({"vorna://b"}));
}

TEST(DeepLinkSerialiser, KeepsPercentEscapesOfAnImportLinkUnchanged) {
  EXPECT_EQ(serialise_deep_link(link, "vorna"), std::string(link));
  // Its own output reads back the same.
  EXPECT_EQ(serialise_deep_link(*serialise_deep_link(link, "vorna"), "vorna"), std::string(link));
}

TEST(DeepLinkLogging, LeavesOutTheCredentialsAndQueryOfTheLinkAndOfTheSubscriptionInside) {
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  const std::vector<Case> cases{
      {"vorna://import/https%3A%2F%2Fexample.test%2Fsub", "vorna://import/https%3A%2F%2Fexample.test%2Fsub"},
      {link, "vorna://import/https%3A%2F%2Fexample.test%2Fsub"},  // its token left out
      {"vorna://import/%zz%", "vorna://import/%zz%"},
      {"https://example.test/a@b", "https://example.test/a@b"},  // "@" in the path, not the authority
      {"mailto:someone@example.test", "mailto:example.test"},
      {"https://user:pw@example.test/s?q=1", "https://example.test/s"},
      {"https://a@b:c@example.test/", "https://example.test/"},  // up to the last "@"
      {"http:\\\\user@example.test/", "http:\\\\example.test/"},
      // A backslash does not end the authority: the host curl would ask is what remains.
      {"http://198.51.100.1:1\\@198.51.100.2:2/sub", "http://198.51.100.2:2/sub"},
      {"https://example.test/s#token", "https://example.test/s"},
      {"vorna://user:pw@import/x", "vorna://import/x"},
      {"vorna://import/https%3A%2F%2Fuser%3Asecret%40example.test%2Fsub%3Ft%3D1",
       "vorna://import/https%3A%2F%2Fexample.test%2Fsub"},
      {"VORNA://Import/https://user:secret@example.test/sub", "VORNA://Import/https%3A%2F%2Fexample.test%2Fsub"},
      // A broken escape elsewhere does not keep the credentials in the log.
      {"vorna://import/https%3A%2F%2Fuser%3Asecret%40example.test%2F%zz",
       "vorna://import/https%3A%2F%2Fexample.test%2F%25zz"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    EXPECT_EQ(loggable_link(test.text), test.shown);
    EXPECT_EQ(loggable_link(loggable_link(test.text)), test.shown);
  }
}

TEST(ResourceDir, InstalledLayoutThenExecutableFolderThenWorkingFolder) {
  const vorna::testing::TempFolder root("resource");
  const auto bin = root.path() / "bin";
  std::filesystem::create_directories(bin);
  EXPECT_EQ(resolve_resource_dir(bin), bin);
  std::filesystem::create_directories(root.path() / "lib" / "vorna");
  EXPECT_EQ(resolve_resource_dir(bin), (root.path() / "lib" / "vorna").lexically_normal());
  EXPECT_EQ(resolve_resource_dir(std::nullopt), std::filesystem::path("."));
  EXPECT_EQ(debug_form("."), "\".\"");
  EXPECT_EQ(debug_form(R"(C:\a "b")"), R"("C:\\a \"b\"")");
}

TEST(ResourceDir, ThePageExtensionLiesInTheResourceFolderOfTheExecutable) {
  const vorna::testing::TempFolder root("extension");
  const auto bin = root.path() / "bin";
  std::filesystem::create_directories(bin);
  EXPECT_EQ(web_extension_dir(bin), std::nullopt);  // not built or not installed
  std::filesystem::create_directories(bin / "web-extension");
  EXPECT_EQ(web_extension_dir(bin), bin / "web-extension");  // a build tree
  EXPECT_EQ(web_extension_dir(std::nullopt), std::nullopt);  // never the working folder
  EXPECT_EQ(web_extension_dir(std::filesystem::path("bin")), std::nullopt);
  // Installed: lib/vorna beside bin is the resource folder, and only its module counts.
  std::filesystem::create_directories(root.path() / "lib" / "vorna");
  EXPECT_EQ(web_extension_dir(bin), std::nullopt);
  std::filesystem::create_directories(root.path() / "lib" / "vorna" / "web-extension");
  EXPECT_EQ(web_extension_dir(bin), (root.path() / "lib" / "vorna" / "web-extension").lexically_normal());
}

TEST(LogFilter, NamesALevelOrFallsBackToErrors) {
  EXPECT_EQ(log_level_from_filter(std::nullopt), spdlog::level::err);
  EXPECT_EQ(log_level_from_filter("INFO"), spdlog::level::info);
  EXPECT_EQ(log_level_from_filter("warning"), spdlog::level::warn);
  EXPECT_EQ(log_level_from_filter("off"), spdlog::level::off);
  EXPECT_EQ(log_level_from_filter("chatty"), spdlog::level::err);
}

}  // namespace
}  // namespace vorna::shell
