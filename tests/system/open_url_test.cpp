#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "system/open_url.hpp"
#include "temp_folder.hpp"

namespace vorna::system {
namespace {

namespace fs = std::filesystem;
using vorna::testing::TempFolder;
using vorna::testing::write_bytes;

TEST(OpenUrl, OnlyAbsoluteWebAddressesAreOpened) {
  for (std::string_view url : {"file:///etc/passwd", "javascript:alert(1)", "relative/path", "-x", "", "ftp://host/",
                               "x-scheme-handler:https", "vorna://import", "/usr/bin/xterm", " https://example.test/"})
    EXPECT_EQ(check_web_url(url), std::unexpected(std::string(unsupported_scheme_message))) << url;
  for (std::string_view url : {"https://example.test/a?b=1&c=%22", "http://127.0.0.1:8080/", "HTTPS://Example.Test"})
    EXPECT_TRUE(check_web_url(url).has_value()) << url;
  EXPECT_FALSE(check_web_url("https://").has_value());
  EXPECT_FALSE(open_url("file:///etc/passwd").has_value());
}

// A default handler of our own for https: a desktop entry whose program writes its argument
// to a file. It is pinned in mimeapps.list, since the machine's browser claims https too.
TEST(OpenUrl, HandsTheUrlUnchangedToTheDefaultHandler) {
  TempFolder folder("open-url");
  auto applications = folder / "share" / "applications";
  fs::create_directories(applications);
  fs::create_directories(folder / "config");
  auto received = folder / "received";
  auto handler = folder / "handler";
  write_bytes(handler, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + received.string() + ".part\"\nmv \"" + received.string() +
                           ".part\" \"" + received.string() + "\"\n");
  fs::permissions(handler, fs::perms::owner_all);
  write_bytes(applications / "vorna-test-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + handler.string() +
                  " %u\nMimeType=x-scheme-handler/https;\n");
  write_bytes(folder / "config" / "mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=vorna-test-browser.desktop\n");
  // GIO reads these once, at its first look-up, which is this test's.
  ::setenv("XDG_DATA_DIRS", (folder / "share").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder / "share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (folder / "config").c_str(), 1);

  const std::string url = "https://example.test/a?b=1&c=%22|^'$(id)`x`";
  auto opened = open_url(url);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  // The handler runs on its own; wait for the file it leaves (written whole, then renamed).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(received) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(received));
  EXPECT_EQ(vorna::testing::read_bytes(received), url);
}

}  // namespace
}  // namespace vorna::system
