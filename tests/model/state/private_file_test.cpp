#include "model/private_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_folder.hpp"

namespace vorna::model {
namespace {

namespace fs = std::filesystem;
using vorna::testing::read_bytes;
using vorna::testing::TempFolder;
using vorna::testing::write_bytes;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

bool ours(std::string_view base) { return base == "state.json" || base == "core-123.run"; }

TEST(LeftTemporaries, OnlyFilesOfOurTemporaryNamesAreRemoved) {
  TempFolder temp;
  const fs::path dir = temp / "vorna";
  fs::create_directory(dir);
  write_bytes(temp / "outside", "the user's own");
  struct Entry {
    const char* name;
    std::function<void(const fs::path& path)> plant;
    bool removed;
  };
  auto file = [](const fs::path& path) { write_bytes(path, "half a save"); };
  const Entry entries[] = {
      {"state.json.tmp-abcdefghij12", file, true},
      {"core-123.run.tmp-0123456789ab", file, true},
      {"state.json", file, false},
      {"notes.txt.tmp-abcdefghij12", file, false},    // not a file of ours
      {"state.json.tmp-ABCDEFGHIJ12", file, false},   // not the random letters
      {"state.json.tmp-abcdefghij1", file, false},    // one short
      {"state.json.tmp-abcdefghij123", file, false},  // one more
      {"state.json.bak-abcdefghij12", file, false},
      {"state.json.tmp-link00000000", [&](const fs::path& path) { fs::create_symlink(temp / "outside", path); }, false},
      {"state.json.tmp-folder000000", [](const fs::path& path) { fs::create_directory(path); }, false},
      {"state.json.tmp-fifo00000000", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false},
  };
  std::set<std::string> kept;
  for (const Entry& entry : entries) {
    entry.plant(dir / entry.name);
    if (!entry.removed) kept.insert(entry.name);
  }
  // Below the folder: never looked at.
  fs::create_directory(dir / "webview");
  write_bytes(dir / "webview" / "state.json.tmp-abcdefghij12", "theirs");
  kept.insert("webview");

  const auto removed = remove_left_temporaries(dir, ours);

  EXPECT_THAT(removed, ::testing::UnorderedElementsAre("state.json.tmp-abcdefghij12", "core-123.run.tmp-0123456789ab"));
  EXPECT_EQ(names_in(dir), kept);
  EXPECT_EQ(read_bytes(temp / "outside"), "the user's own");
  EXPECT_EQ(read_bytes(dir / "webview" / "state.json.tmp-abcdefghij12"), "theirs");
  EXPECT_THAT(remove_left_temporaries(temp / "missing", ours), ::testing::IsEmpty());
}

TEST(LeftTemporaries, AFileAWriteHoldsIsLeftAlone) {
  TempFolder temp;
  const fs::path held = temp / "state.json.tmp-abcdefghij12";
  write_bytes(held, "a save under way");
  UniqueFd fd(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  ASSERT_EQ(::flock(fd.get(), LOCK_EX), 0);
  EXPECT_THAT(remove_left_temporaries(temp.path(), ours), ::testing::IsEmpty());
  EXPECT_TRUE(fs::exists(held));
  fd.reset();
  EXPECT_THAT(remove_left_temporaries(temp.path(), ours), ::testing::ElementsAre(held.filename().string()));
}

TEST(LeftTemporaries, ACleanUpBesideSavesNeverMakesOneFail) {
  // Another run's start cleaning the folder while this one saves: every save still lands.
  TempFolder temp;
  std::atomic<bool> saving = true;
  std::size_t sweeps = 0;
  std::thread sweeper([&] {
    while (saving) {
      (void)remove_left_temporaries(temp.path(), ours);
      ++sweeps;
    }
  });
  int failed = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string text = "save " + std::to_string(i);
    auto written = write_private_file(temp / "state.json", text);
    if (!written) ++failed;
    else EXPECT_EQ(read_bytes(temp / "state.json"), text);
  }
  saving = false;
  sweeper.join();
  EXPECT_EQ(failed, 0);
  EXPECT_GT(sweeps, 0u);
  EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"state.json"});
}

TEST(PrivateFile, AWriteReplacesALinkAtTheNameAndLeavesItsTargetAlone) {
  TempFolder temp;
  write_bytes(temp / "outside", "the user's own");
  for (const char* name : {"state.json", "proxy_before.json", "running_config.json", "core-123.run"}) {
    SCOPED_TRACE(name);
    fs::create_symlink(temp / "outside", temp / name);
    ASSERT_TRUE(write_private_file(temp / name, "ours").has_value());
    EXPECT_FALSE(fs::is_symlink(temp / name));
    EXPECT_EQ(read_bytes(temp / name), "ours");
    EXPECT_EQ(fs::status(temp / name).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_bytes(temp / "outside"), "the user's own");
  }
}

TEST(PrivateFile, AReadTakesOnlyARegularFileAtTheNameAndWithinItsLimit) {
  TempFolder temp;
  write_bytes(temp / "outside", "the user's own");
  write_bytes(temp / "plain", "ours");
  write_bytes(temp / "long", std::string(4097, 'x'));
  fs::create_symlink(temp / "outside", temp / "link");
  fs::create_symlink(temp / "nowhere", temp / "dangling");
  fs::create_directory(temp / "folder");
  ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);  // opening must not wait for a writer
  struct Case {
    const char* name;
    std::optional<OpenFailure> failure;
  };
  const Case cases[] = {
      {"plain", std::nullopt},
      {"missing", OpenFailure::absent},
      {"link", OpenFailure::link},
      {"dangling", OpenFailure::link},
      {"folder", OpenFailure::directory},
      {"fifo", OpenFailure::not_regular},
      {"long", OpenFailure::too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_private_file(temp / c.name, 4096);
    if (c.failure) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), *c.failure);
    } else {
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->text, "ours");
      EXPECT_EQ(read->info.st_uid, ::geteuid());
    }
  }
  auto exact = read_private_file(temp / "long", 4097);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->text.size(), 4097u);
}

TEST(PrivateFile, TemporaryNamesAreKnownByTheirForm) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"state.json.tmp-abcdefghij12", "state.json"},
      {"a.tmp-000000000000", "a"},
      {".tmp-abcdefghij12", std::nullopt},
      {"state.json.tmp-abcdefghij1", std::nullopt},
      {"state.json.tmp-abcdefghij1_", std::nullopt},
      {"state.json-abcdefghij12", std::nullopt},
      {"state.json", std::nullopt},
  };
  for (const auto& [name, base] : cases) EXPECT_EQ(temporary_base(name), base) << name;
}

}  // namespace
}  // namespace vorna::model
