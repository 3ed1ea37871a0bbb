/*
 * Builds throwaway folders with chosen names and permissions, then checks which file a core lookup
 * picks. The table drives the search of a single folder, where names and file kinds decide. The
 * fixture goes through a real CoreManager, where the order of places decides as well: resource
 * folder, program folder, the data folder's bin, then the search path. Files appear on disk
 * between lookups of one manager, so each answer has to reflect the folders as they are at that
 * moment.
 */
#include "core/core_lookup.hpp"

#include "support.hpp"

namespace vorna::core::testing {
namespace {

using model::CoreType;

// The owner's execute bit is what separates the two modes; in a single folder, a versioned name
// such as xray-1.8 is written with it wherever it is expected to be found.
constexpr auto executable = fs::perms::owner_all;
constexpr auto plain = fs::perms::owner_read | fs::perms::owner_write;

TEST(CoreLookup, FolderSearchTable) {
  struct Entry {
    std::string name;
    enum Kind { exec, file, folder } kind;
  };
  struct Case {
    std::string title;
    std::vector<Entry> entries;
    CoreType type;
    // A bare name inside the case's folder; nullopt means the search must find nothing.
    std::optional<std::string> found;
  };
  const std::vector<Case> cases = {
      {"exact name beats a prefix candidate", {{"xray-1.8", Entry::exec}, {"xray", Entry::exec}}, CoreType::Xray, "xray"},
      {"a lone versioned file", {{"sing-box-1.11", Entry::exec}}, CoreType::SingBox, "sing-box-1.11"},
      {"a log file never wins", {{"xray.log", Entry::file}, {"xray-1.8.10", Entry::exec}}, CoreType::Xray, "xray-1.8.10"},
      {"a non-executable alone finds nothing", {{"xray.log", Entry::file}}, CoreType::Xray, std::nullopt},
      {"candidates in byte order of their names",
       {{"xray-c", Entry::exec}, {"xray-a", Entry::exec}, {"xray-b", Entry::exec}}, CoreType::Xray, "xray-a"},
      {"a folder is no prefix candidate", {{"xray-old", Entry::folder}}, CoreType::Xray, std::nullopt},
      {"but anything of the exact name is", {{"xray", Entry::folder}}, CoreType::Xray, "xray"},
      {"case matters", {{"Xray-1.8", Entry::exec}}, CoreType::Xray, std::nullopt},
      {"the other core's file does not count", {{"sing-box", Entry::exec}}, CoreType::Xray, std::nullopt},
      {"an empty folder", {}, CoreType::SingBox, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so files of an earlier row cannot become candidates in a later
    // one.
    TempDir dir("lookup");
    for (const auto& entry : c.entries) {
      if (entry.kind == Entry::folder) {
        fs::create_directory(dir.path() / entry.name);
      } else {
        write_file(dir.path() / entry.name, "#!/bin/sh\n", entry.kind == Entry::exec ? executable : plain);
      }
    }
    auto found = search_core_folder(dir.path(), c.type);
    std::optional<fs::path> expected;
    if (c.found) expected = dir.path() / *c.found;
    EXPECT_EQ(found, expected) << c.title;
  }
  // A folder that does not exist gives the same empty result as an empty one.
  EXPECT_EQ(search_core_folder("/nonexistent/folder", CoreType::Xray), std::nullopt);
}

TEST(CoreLookup, NotFoundMessageHasThreeLines) {
  auto message = core_not_found_message(CoreType::SingBox, "/home/u/.config/vorna");
  EXPECT_EQ(message,
            "Core binary 'sing-box' not found. Place it next to vorna, in /home/u/.config/vorna/bin or in PATH.\n"
            "Download: sing-box \xE2\x86\x92 https://github.com/SagerNet/sing-box/releases\n"
            "Download: xray \xE2\x86\x92 https://github.com/XTLS/Xray-core/releases");
  EXPECT_TRUE(core_not_found_message(CoreType::Xray, "/d").starts_with("Core binary 'xray' not found."));
}

// The four places in order, each tried only when the ones before found nothing.
class CoreLookupPlacesTest : public ::testing::Test {
 protected:
  runtime::Runtime runtime;
  // Declared ahead of the four paths, whose initialisers read it.
  TempDir root{"places"};
  fs::path resource = root.path() / "resource";
  fs::path program = root.path() / "program";
  fs::path data = root.path() / "data";
  fs::path on_path = root.path() / "path";

  CoreManager manager() {
    CoreManagerOptions options;
    options.data_dir = data;
    options.program_dir = program;
    // The relative entry stands before the real folder, so a hit in on_path shows that the search
    // gets past it.
    options.search_path = "relative:" + on_path.string();
    options.config_source = [](const ConfigRequest&) { return std::expected<ProducedConfig, std::string>{}; };
    auto m = CoreManager::create(runtime.context(), options);
    // Waits until the resource folder is set, so that lookups by the caller already count it.
    runtime.block_on(m.set_resource_dir(resource));
    return m;
  }
  std::expected<fs::path, std::string> find(CoreManager& m, CoreType type = CoreType::Xray) {
    return runtime.block_on(m.find_core_binary(type));
  }
};

TEST_F(CoreLookupPlacesTest, EachPlaceInTurn) {
  auto m = manager();
  auto missing = find(m);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), core_not_found_message(CoreType::Xray, data));

  // From here files are added from the last place to the first and none is removed, so each new
  // hit proves that its place outranks all those filled before.
  write_file(on_path / "xray", "", executable);
  EXPECT_EQ(find(m), on_path / "xray");
  // The search path wants an executable; the data folder's bin takes anything of the name.
  write_file(data / "bin" / "xray-1.8", "", executable);
  // Still the search path: in the data folder's bin a versioned name does not count, even when
  // executable.
  EXPECT_EQ(find(m), on_path / "xray");
  write_file(data / "bin" / "xray", "", plain);
  EXPECT_EQ(find(m), data / "bin" / "xray");
  write_file(program / "xray-1.8", "", executable);
  // The place outweighs the exactness of the name: xray-1.8 here beats the plain xray in both
  // later places.
  EXPECT_EQ(find(m), program / "xray-1.8");
  write_file(resource / "xray-2.0", "", executable);
  EXPECT_EQ(find(m), resource / "xray-2.0");
  // By now every place holds an xray file, and none of them may answer for the other core.
  EXPECT_FALSE(find(m, CoreType::SingBox));
}

TEST_F(CoreLookupPlacesTest, WithoutAResourceFolderTheProgramFolderComesFirst) {
  // Built by hand because manager() would set a resource folder.
  CoreManagerOptions options;
  options.data_dir = data;
  options.program_dir = program;
  options.search_path = "";
  options.config_source = [](const ConfigRequest&) { return std::expected<ProducedConfig, std::string>{}; };
  auto m = CoreManager::create(runtime.context(), options);
  write_file(program / "sing-box", "", executable);
  EXPECT_EQ(find(m, CoreType::SingBox), program / "sing-box");
}

}  // namespace
}  // namespace vorna::core::testing
