#include "model/state_file.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "model/json_forms.hpp"
#include "model/private_file.hpp"
#include "sample_state.hpp"
#include "temp_folder.hpp"

namespace vorna::model {
namespace {

namespace fs = std::filesystem;
using vorna::testing::LogCapture;
using vorna::testing::read_bytes;
using testing::sample_state;
using vorna::testing::TempFolder;
using vorna::testing::write_bytes;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::string_view log_target = "vorna::model::state_file";

EnvironmentLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

mode_t mode_of(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::uint64_t now_seconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Names in `dir` that start with `prefix`.
std::set<std::string> names_with_prefix(const fs::path& dir, std::string_view prefix) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.insert(name);
  }
  return names;
}

// Everything a load could change: which names exist, and their bytes and times.
std::string snapshot(const fs::path& dir) {
  std::string out;
  std::error_code error;
  if (!fs::exists(dir, error)) return "<no folder>";
  for (const auto& entry : fs::directory_iterator(dir)) {
    struct stat st;
    ::lstat(entry.path().c_str(), &st);
    out += entry.path().filename().string() + " " + std::to_string(st.st_mode) + " " +
           std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "\n";
    if (S_ISREG(st.st_mode)) out += read_bytes(entry.path()) + "\n";
  }
  return out;
}

const std::string minimal_text =
    R"({"servers": [], "subscriptions": [], "active_server_id": "gone", "selected_core": "xray"})";

AppState minimal_state() {
  AppState state = fresh_state();
  state.active_server_id = "gone";
  state.selected_core = CoreType::Xray;
  state.default_route = "proxy";
  return state;
}

// {"servers":[0,0,...]} of about `bytes` bytes.
std::string zero_array_state(std::size_t bytes) {
  std::string text = R"({"servers":[0)";
  text.reserve(bytes + 16);
  while (text.size() < bytes) text += ",0";
  return text + "]}";
}

std::string utf16le(std::string_view ascii, bool with_bom) {
  std::string out = with_bom ? std::string("\xFF\xFE", 2) : std::string();
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(DataDir, FollowsTheXdgRule) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    fs::path expected;
  };
  const Case cases[] = {
      {"config home", {{"XDG_CONFIG_HOME", "/x/conf"}, {"HOME", "/home/u"}}, "/x/conf/vorna"},
      {"relative config home is ignored", {{"XDG_CONFIG_HOME", "conf"}, {"HOME", "/home/u"}}, "/home/u/.config/vorna"},
      {"empty config home is ignored", {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/vorna"},
      {"home only", {{"HOME", "/home/u"}}, "/home/u/.config/vorna"},
      {"relative home", {{"HOME", "u"}}, "./vorna"},
      {"nothing set", {}, "./vorna"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(data_dir(environment(c.variables)), c.expected) << c.name;
    EXPECT_EQ(state_file_path(data_dir(environment(c.variables))), c.expected / "state.json") << c.name;
  }
}

TEST(DataDir, ProcessEnvironmentIsRead) {
  TempFolder temp;
  std::optional<std::string> old;
  if (const char* value = std::getenv("XDG_CONFIG_HOME")) old = value;
  ::setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1);
  fs::path dir = data_dir();
  fs::path file = state_file_path();
  if (old) ::setenv("XDG_CONFIG_HOME", old->c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(dir, temp / "vorna");
  EXPECT_EQ(file, temp / "vorna" / "state.json");
  EXPECT_FALSE(fs::exists(dir)) << "computing the path must not create the folder";
}

struct LoadCase {
  const char* name;
  std::function<void(const fs::path& dir)> setup;  // dir exists unless the setup removes it
  LoadOutcome outcome;
  std::optional<AppState> expected;  // the fresh state when not given
};

// The two ways to load: in one call, and in the two steps of a start-up that needs the
// folder's verdict at once and the state later. The verdict is known after the first step.
struct Loader {
  const char* name;
  std::function<AppState(StateFile&)> load;
};
const Loader loaders[] = {
    {"in one call", [](StateFile& file) { return file.load_state(); }},
    {"in two steps",
     [](StateFile& file) {
       const bool usable = file.secure_folder();
       EXPECT_EQ(usable, file.last_load() != LoadOutcome::refused);
       return file.read_state();
     }},
};

TEST(LoadState, Table) {
  const std::string truncated = [] {
    std::string text = state_text(sample_state(12));
    return text.substr(0, text.size() / 2);
  }();
  const LoadCase cases[] = {
      {"missing folder", [](const fs::path& dir) { fs::remove(dir); }, LoadOutcome::absent, {}},
      {"missing file", [](const fs::path&) {}, LoadOutcome::absent, {}},
      {"valid", [](const fs::path& dir) { write_bytes(dir / "state.json", minimal_text); }, LoadOutcome::loaded,
       minimal_state()},
      {"empty", [](const fs::path& dir) { write_bytes(dir / "state.json", ""); }, LoadOutcome::invalid, {}},
      {"truncated", [&](const fs::path& dir) { write_bytes(dir / "state.json", truncated); }, LoadOutcome::invalid,
       {}},
      {"byte-order mark",
       [](const fs::path& dir) { write_bytes(dir / "state.json", "\xEF\xBB\xBF" + minimal_text); },
       LoadOutcome::invalid, {}},
      {"UTF-16 with its mark",
       [](const fs::path& dir) { write_bytes(dir / "state.json", utf16le(minimal_text, true)); },
       LoadOutcome::not_utf8, {}},
      {"UTF-16 without a mark",
       [](const fs::path& dir) { write_bytes(dir / "state.json", utf16le(minimal_text, false)); },
       LoadOutcome::invalid, {}},
      {"invalid UTF-8 in a string",
       [](const fs::path& dir) {
         write_bytes(dir / "state.json",
                     R"({"servers": [], "subscriptions": [], "selected_core": "xray", "note": ")"
                     "\xC3\x28"
                     R"("})");
       },
       LoadOutcome::not_utf8, {}},
      {"missing selected_core",
       [](const fs::path& dir) { write_bytes(dir / "state.json", R"({"servers": [], "subscriptions": []})"); },
       LoadOutcome::invalid, {}},
      {"a folder named state.json", [](const fs::path& dir) { fs::create_directory(dir / "state.json"); },
       LoadOutcome::directory, {}},
      {"a FIFO named state.json",
       [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "state.json").c_str(), 0600), 0); },
       LoadOutcome::not_regular, {}},
      {"a link to a valid file",
       [](const fs::path& dir) {
         write_bytes(dir / "real.json", minimal_text);
         fs::create_symlink("real.json", dir / "state.json");
       },
       LoadOutcome::link, {}},
      {"a dangling link", [](const fs::path& dir) { fs::create_symlink("nowhere.json", dir / "state.json"); },
       LoadOutcome::link, {}},
  };
  for (const Loader& loader : loaders) {
    for (const LoadCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + loader.name);
      TempFolder temp;
      fs::path dir = temp / "vorna";
      fs::create_directory(dir);
      c.setup(dir);
      std::string before = snapshot(dir);

      StateFile file(state_file_path(dir));
      AppState state = loader.load(file);

      EXPECT_EQ(file.last_load(), c.outcome);
      EXPECT_EQ(state, c.expected.value_or(fresh_state()));
      EXPECT_EQ(snapshot(dir), before) << "loading must not change anything";
    }
  }
}

TEST(LoadState, UnreadableFileGivesTheFreshState) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files regardless of their mode";
  TempFolder temp;
  write_bytes(temp / "state.json", minimal_text);
  fs::permissions(temp / "state.json", fs::perms::none);
  StateFile file(temp / "state.json");
  EXPECT_EQ(file.load_state(), fresh_state());
  EXPECT_EQ(file.last_load(), LoadOutcome::unreadable);
}

TEST(SaveState, FirstSaveCreatesPrivateFoldersAndFile) {
  // The modes must not depend on the umask, whether it allows more or less.
  for (mode_t mask : {mode_t{0}, mode_t{0377}}) {
    SCOPED_TRACE(mask);
    TempFolder temp;
    fs::path dir = temp / "config" / "vorna";
    StateFile file(state_file_path(dir));
    EXPECT_EQ(file.load_state(), fresh_state());
    LogCapture log(log_target);

    AppState state = sample_state(30);
    mode_t old_mask = ::umask(mask);
    file.save_state(state);
    ::umask(old_mask);

    EXPECT_EQ(mode_of(temp / "config"), 0700u);
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir / "state.json"), 0600u);
    EXPECT_EQ(read_bytes(dir / "state.json"), state_text(state));
    EXPECT_EQ(names_with_prefix(dir, ""), std::set<std::string>{"state.json"});
    EXPECT_THAT(log.errors(), IsEmpty());
  }
}

TEST(SaveState, RoundTripsAndReplacesWithoutSettingAside) {
  TempFolder temp;
  AppState state = sample_state(40);
  StateFile first(temp / "state.json");
  first.load_state();
  first.save_state(state);

  StateFile second(temp / "state.json");
  EXPECT_EQ(second.load_state(), state);
  EXPECT_EQ(second.last_load(), LoadOutcome::loaded);

  state.servers.erase(state.servers.begin() + 3);
  state.settings.socks_port = 1080;
  second.save_state(state);
  EXPECT_EQ(read_bytes(temp / "state.json"), state_text(state));
  EXPECT_EQ(names_with_prefix(temp.path(), ""), std::set<std::string>{"state.json"});
}

// Each setup makes the save fail at a different step, after the old file was written.
struct FailureCase {
  const char* name;
  std::function<void(const fs::path& dir)> arrange;
  std::function<void()> restore;
};

TEST(SaveState, ForcedFailureLeavesTheOldFileIntact) {
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  const FailureCase cases[] = {
      {"write cut short by the file size limit",
       [&](const fs::path&) {
         std::signal(SIGXFSZ, SIG_IGN);
         rlimit small = old_limit;
         small.rlim_cur = 64;
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
       },
       [&] {
         ::setrlimit(RLIMIT_FSIZE, &old_limit);
         std::signal(SIGXFSZ, SIG_DFL);
       }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    AppState old_state = sample_state(5);
    StateFile file(temp / "state.json");
    file.load_state();
    file.save_state(old_state);
    const std::string old_bytes = read_bytes(temp / "state.json");

    LogCapture log(log_target);
    c.arrange(temp.path());
    file.save_state(sample_state(50));
    c.restore();

    EXPECT_EQ(read_bytes(temp / "state.json"), old_bytes);
    EXPECT_EQ(mode_of(temp / "state.json"), 0600u);
    EXPECT_EQ(names_with_prefix(temp.path(), ""), std::set<std::string>{"state.json"})
        << "the temporary file must be removed";
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_THAT(log.errors().front(), HasSubstr("Failed to save state: "));
    EXPECT_THAT(log.errors().front(), HasSubstr("state.json.tmp-"));
  }
}

TEST(SaveState, NothingPlantedAtATemporaryNameBlocksOrRedirectsTheSave) {
  // What an earlier version's fixed temporary name, or another user, may have left behind.
  TempFolder temp;
  write_bytes(temp / "outside.txt", "outside");
  fs::create_symlink(temp / "outside.txt", temp / "state.json.tmp");
  fs::create_directory(temp / "state.json.tmp-dir");
  write_bytes(temp / "state.json.tmp-dir" / "keep", "x");
  StateFile file(temp / "state.json");
  file.load_state();
  LogCapture log(log_target);
  for (int i = 1; i <= 3; ++i) {
    AppState state = sample_state(i);
    file.save_state(state);
    EXPECT_EQ(read_bytes(temp / "state.json"), state_text(state));
  }
  EXPECT_THAT(log.errors(), IsEmpty());
  EXPECT_EQ(read_bytes(temp / "outside.txt"), "outside");
  EXPECT_EQ(read_bytes(temp / "state.json.tmp-dir" / "keep"), "x");
  EXPECT_EQ(names_with_prefix(temp.path(), ""),
            (std::set<std::string>{"outside.txt", "state.json", "state.json.tmp", "state.json.tmp-dir"}));
}

TEST(SaveState, FolderNamedStateJsonIsLeftAloneAndTheFailureLogged) {
  TempFolder temp;
  fs::create_directory(temp / "state.json");
  write_bytes(temp / "state.json" / "inside", "kept");
  StateFile file(temp / "state.json");
  EXPECT_EQ(file.load_state(), fresh_state());
  LogCapture log(log_target);
  file.save_state(sample_state(2));
  file.save_state(sample_state(2));

  EXPECT_EQ(read_bytes(temp / "state.json" / "inside"), "kept");
  EXPECT_EQ(names_with_prefix(temp.path(), ""), std::set<std::string>{"state.json"});
  EXPECT_EQ(log.errors().size(), 2u);
}

TEST(SaveState, FileThatDidNotLoadIsSetAsideBeforeTheFirstSave) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> make;
    bool fifo;
  };
  const Case cases[] = {
      {"future version", [](const fs::path& f) { write_bytes(f, R"({"servers": {"v": 2}})"); }, false},
      {"not UTF-8", [](const fs::path& f) { write_bytes(f, "{\"servers\": [\"\xFF\"]}"); }, false},
      {"hand edit with a syntax error", [](const fs::path& f) { write_bytes(f, minimal_text + ","); }, false},
      // Each zero would be a server: the list must not be sized for twelve million of them.
      {"24 MB array of zeros", [](const fs::path& f) { write_bytes(f, zero_array_state(24'000'000)); }, false},
      {"FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path path = temp / "state.json";
    c.make(path);
    const std::string old_bytes = c.fifo ? "" : read_bytes(path);

    StateFile file(path);
    EXPECT_EQ(file.load_state(), fresh_state());
    EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "loading alone sets nothing aside";
    const std::uint64_t before = now_seconds();
    AppState state = sample_state(4);
    file.save_state(state);
    const std::uint64_t after = now_seconds();
    file.save_state(state);  // only the first save sets aside

    EXPECT_EQ(read_bytes(path), state_text(state));
    std::set<std::string> set_aside = names_with_prefix(temp.path(), "state.json.bad-");
    ASSERT_EQ(set_aside.size(), 1u);
    const std::string name = *set_aside.begin();
    const std::uint64_t seconds = std::stoull(name.substr(std::string_view("state.json.bad-").size()));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(std::to_string(seconds), name.substr(15)) << "nothing after the seconds";
    if (c.fifo) {
      EXPECT_TRUE(fs::is_fifo(temp / name));
    } else {
      EXPECT_EQ(read_bytes(temp / name), old_bytes);
    }
  }
}

TEST(SaveState, SetAsideNeverOverwritesAnEarlierOne) {
  TempFolder temp;
  const fs::path path = temp / "state.json";
  write_bytes(path, "not json");
  StateFile file(path);
  file.load_state();
  const std::uint64_t now = now_seconds();
  for (std::uint64_t s = now; s <= now + 3; ++s)
    write_bytes(temp / ("state.json.bad-" + std::to_string(s)), "earlier " + std::to_string(s));

  file.save_state(sample_state(1));

  for (std::uint64_t s = now; s <= now + 3; ++s)
    EXPECT_EQ(read_bytes(temp / ("state.json.bad-" + std::to_string(s))), "earlier " + std::to_string(s));
  std::set<std::string> names = names_with_prefix(temp.path(), "state.json.bad-");
  ASSERT_EQ(names.size(), 5u);
  int holding_old_bytes = 0;
  for (const std::string& name : names) holding_old_bytes += read_bytes(temp / name) == "not json";
  EXPECT_EQ(holding_old_bytes, 1);
}

TEST(SaveState, NoSaveWhenTheBadFileCannotBeSetAside) {
  TempFolder temp;
  // A name so long that the set-aside name exceeds the file system's limit of 255 bytes,
  // while the temporary name still fits.
  const fs::path path = temp / (std::string(240, 'x') + ".json");
  write_bytes(path, "not json");
  StateFile file(path);
  file.load_state();
  LogCapture log(log_target);
  file.save_state(sample_state(1));

  EXPECT_EQ(read_bytes(path), "not json");
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_THAT(log.errors().front(), HasSubstr("cannot set aside"));
  EXPECT_EQ(names_with_prefix(temp.path(), "").size(), 1u);
}

TEST(SaveState, ALinkAtStateJsonIsNeverWrittenThrough) {
  // What a link may lead to: a state file kept elsewhere, any file of the user's, nothing.
  struct Case {
    const char* name;
    const char* target_text;  // nullptr: the link leads nowhere
  };
  const Case cases[] = {
      {"a state file elsewhere", minimal_text.c_str()},
      {"a file of the user's", "export PATH=$HOME/bin:$PATH\n"},
      {"nothing", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    fs::create_directory(temp / "vorna");
    fs::create_directory(temp / "elsewhere");
    const fs::path target = temp / "elsewhere" / "target";
    if (c.target_text != nullptr) write_bytes(target, c.target_text);
    fs::create_symlink(target, temp / "vorna" / "state.json");
    StateFile file(temp / "vorna" / "state.json");
    EXPECT_EQ(file.load_state(), fresh_state()) << "a link is not followed";
    EXPECT_EQ(file.last_load(), LoadOutcome::link);

    AppState state = sample_state(6);
    file.save_state(state);
    file.save_state(state);

    // The name holds a file of ours; the link went aside, still leading where it did.
    EXPECT_FALSE(fs::is_symlink(temp / "vorna" / "state.json"));
    EXPECT_EQ(read_bytes(temp / "vorna" / "state.json"), state_text(state));
    EXPECT_EQ(mode_of(temp / "vorna" / "state.json"), 0600u);
    const std::set<std::string> aside = names_with_prefix(temp / "vorna", "state.json.bad-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::read_symlink(temp / "vorna" / *aside.begin()), target);
    if (c.target_text != nullptr)
      EXPECT_EQ(read_bytes(target), c.target_text);
    else
      EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    EXPECT_EQ(names_with_prefix(temp / "elsewhere", "").size(), c.target_text != nullptr ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vorna::model

namespace vorna::model {
namespace {

TEST(LoadState, SparseHugeFileIsNotReadAndIsSetAsideOnTheFirstSave) {
  TempFolder temp;
  const fs::path path = temp / "state.json";
  write_bytes(path, minimal_text);
  fs::resize_file(path, std::uintmax_t{64} << 30);  // a hole: costs no disk

  StateFile file(path);
  EXPECT_EQ(file.load_state(), fresh_state());
  EXPECT_EQ(file.last_load(), LoadOutcome::too_large);
  AppState state = sample_state(2);
  file.save_state(state);
  EXPECT_EQ(read_bytes(path), state_text(state));
  std::set<std::string> set_aside = names_with_prefix(temp.path(), "state.json.bad-");
  ASSERT_EQ(set_aside.size(), 1u);
  EXPECT_EQ(fs::file_size(temp / *set_aside.begin()), std::uintmax_t{64} << 30);
}

TEST(SaveState, TextOverTheCapIsNotWrittenAndTheOldFileKept) {
  TempFolder temp;
  const fs::path path = temp / "state.json";
  write_bytes(path, minimal_text);
  // Untouched anonymous pages: the size check must come before any byte is looked at.
  const std::size_t size = max_state_file_bytes + 1;
  void* pages = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  auto written = write_state_file(path, std::string_view(static_cast<const char*>(pages), size));
  ::munmap(pages, size);
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), HasSubstr("more than the 536870912"));
  EXPECT_EQ(read_bytes(path), minimal_text);
  EXPECT_EQ(names_with_prefix(temp.path(), ""), std::set<std::string>{"state.json"});
}

// An owner that no account on this machine has.
constexpr uid_t stranger = 54'321;

TEST(DataFolder, FolderOrFileOfAnotherUserIsRefusedAndLeftUntouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> give_away;
  };
  const Case cases[] = {
      {"the folder", [](const fs::path& dir) { ASSERT_EQ(::chown(dir.c_str(), stranger, stranger), 0); }},
      {"the state file",
       [](const fs::path& dir) { ASSERT_EQ(::chown((dir / "state.json").c_str(), stranger, stranger), 0); }},
      {"the file a link at state.json leads to",
       [](const fs::path& dir) {
         fs::rename(dir / "state.json", dir / "theirs.json");
         ASSERT_EQ(::chown((dir / "theirs.json").c_str(), stranger, stranger), 0);
         fs::create_symlink("theirs.json", dir / "state.json");
       }},
  };
  for (const Loader& loader : loaders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + loader.name);
      TempFolder temp;
      const fs::path dir = temp / "vorna";
      fs::create_directory(dir);
      fs::permissions(dir, fs::perms::all);  // the other user's own, open folder
      write_bytes(dir / "state.json", minimal_text);
      c.give_away(dir);
      const std::string before = snapshot(dir);

      LogCapture log(log_target);
      StateFile file(state_file_path(dir));
      EXPECT_EQ(loader.load(file), fresh_state());
      EXPECT_EQ(file.last_load(), LoadOutcome::refused);
      file.save_state(sample_state(3));

      EXPECT_EQ(snapshot(dir), before) << "nothing may be read into use, repaired or written";
      ASSERT_EQ(log.errors().size(), 2u);
      EXPECT_THAT(log.errors()[0], HasSubstr("belongs to another user (uid 54321)"));
      EXPECT_THAT(log.errors()[1], HasSubstr("Failed to save state: "));
    }
  }
}

TEST(DataFolder, OpenFolderOfOursIsMadePrivateAtStart) {
  for (const Loader& loader : loaders) {
    SCOPED_TRACE(loader.name);
    TempFolder temp;
    const fs::path dir = temp / "vorna";
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::all);
    ASSERT_EQ(mode_of(dir), 0777u);
    write_bytes(dir / "state.json", minimal_text);

    StateFile file(state_file_path(dir));
    EXPECT_EQ(loader.load(file), minimal_state());
    EXPECT_EQ(mode_of(dir), 0700u);
  }
  // The first step alone already makes it private: the read comes later.
  TempFolder temp;
  const fs::path dir = temp / "vorna";
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::all);
  StateFile file(state_file_path(dir));
  EXPECT_TRUE(file.secure_folder());
  EXPECT_EQ(mode_of(dir), 0700u);
}

}  // namespace
}  // namespace vorna::model
