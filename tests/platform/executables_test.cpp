#include "platform/executables.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "temp_folder.hpp"

namespace vorna::platform {
namespace {

namespace fs = std::filesystem;

// A temporary folder that can hold small executable files.
class TempDir : public vorna::testing::TempFolder {
 public:
  TempDir() : TempFolder("platform") {}

  fs::path file(const std::string& relative, fs::perms perms) const {
    auto p = path() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, perms);
    return p;
  }
};

constexpr auto exec_perms = fs::perms::owner_all;
constexpr auto plain_perms = fs::perms::owner_read | fs::perms::owner_write;

TEST(Executables, ProgramPathIsThisTest) {
  auto path = program_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "platform_unit_tests");
  EXPECT_EQ(program_dir(), path->parent_path());
}

TEST(Executables, SearchPathTable) {
  TempDir dir;
  auto a = dir.path() / "a";
  auto b = dir.path() / "b";
  dir.file("a/notexec", plain_perms);
  dir.file("b/notexec", exec_perms);
  dir.file("b/xray", exec_perms);
  dir.file("a/xray", plain_perms);  // not executable: skipped
  fs::create_directories(dir.path() / "c" / "sing-box");  // a folder: skipped
  dir.file("d/sing-box", exec_perms);

  struct Case {
    std::string name;
    std::string search_path;
    std::optional<fs::path> found;
  };
  const std::vector<Case> cases = {
      {"xray", a.string() + ":" + b.string(), b / "xray"},
      {"notexec", a.string() + ":" + b.string(), b / "notexec"},
      {"sing-box", (dir.path() / "c").string() + "::" + (dir.path() / "d").string(), dir.path() / "d" / "sing-box"},
      {"xray", "", std::nullopt},
      {"xray", a.string(), std::nullopt},
      // Relative entries never count, even when they would find something.
      {"xray", "relative/dir:.", std::nullopt},
      {"xray", ":" + b.string() + ":", b / "xray"},
      // A name with a folder part is no search.
      {"b/xray", dir.path().string(), std::nullopt},
      {"", b.string(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_on_search_path(c.name, c.search_path), c.found) << c.name << " in " << c.search_path;
  }
}

TEST(Executables, IsExecutableFile) {
  TempDir dir;
  EXPECT_TRUE(is_executable_file(dir.file("x", exec_perms)));
  EXPECT_FALSE(is_executable_file(dir.file("y", plain_perms)));
  EXPECT_FALSE(is_executable_file(dir.path()));
  EXPECT_FALSE(is_executable_file(dir.path() / "missing"));
  fs::create_symlink(dir.path() / "x", dir.path() / "link");
  EXPECT_TRUE(is_executable_file(dir.path() / "link"));
}

}  // namespace
}  // namespace vorna::platform
