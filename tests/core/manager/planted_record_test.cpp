// Run records planted in the core folder: a start ends a process only when the record is ours
// (a regular file of this user, mode 0600, in a folder of ours) and names the very core that run
// started. Every other record leaves the process it names alone.

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "core/run_record.hpp"
#include "stand_in.hpp"
#include "support.hpp"

namespace vorna::core::testing {
namespace {

class PlantedRecordTest : public FakeCoreTest {
 protected:
  fs::path folder() { return data.path() / "vorna"; }

  // A record of a dead program that names `core` with `command`, written as `mode`.
  void plant(const platform::ProcessIdentity& core, std::vector<std::string> command, fs::perms mode) {
    const CoreRunRecord record{platform::boot_id(), ended_program(), core, 1, 2, std::move(command)};
    write_file(run_record_path(folder(), record), run_record_text(record), mode);
  }

  // A shell script in a core's place, as a wrapper around one would be; it runs until it is
  // killed.
  fs::path core_script() {
    auto script = root.path() / "sing-box";
    if (!fs::exists(script)) write_file(script, "#!/bin/sh\nwhile :; do sleep 1; done\n", fs::perms::owner_all);
    return script;
  }

  TempDir root{"planted"};
};

bool ended(pid_t pid) { return !platform::read_process_stat(pid).has_value(); }

TEST_F(PlantedRecordTest, OnlyARecordOfOursNamingOurCoreEndsAProcess) {
  const auto config = (folder() / "running_config.json").string();
  const std::vector<std::string> core_command{core_script().string(), "run", "-c", config};
  const std::vector<std::string> sleep_command{"/bin/sleep", "1000"};
  const auto owner_rw = fs::perms::owner_read | fs::perms::owner_write;
  struct Case {
    std::string what;
    std::vector<std::string> process;  // what the named process runs
    std::vector<std::string> recorded;  // what the record says it runs
    fs::perms mode;                     // of the record
    bool open_folder;                   // the folder lets others write
    bool ended;
  };
  const std::vector<Case> cases{
      {"a process of the user that is no core, named as our core", sleep_command, core_command, owner_rw, false, false},
      {"a process of the user that is no core, named as it is", sleep_command, sleep_command, owner_rw, false, false},
      {"a record others may write", core_command, core_command,
       owner_rw | fs::perms::group_read | fs::perms::group_write | fs::perms::others_read | fs::perms::others_write,
       false, false},
      {"a record others may read", core_command, core_command, owner_rw | fs::perms::group_read | fs::perms::others_read,
       false, false},
      {"a folder others may write", core_command, core_command, owner_rw, true, false},
      {"our core, left behind by a program that is gone", core_command, core_command, owner_rw, false, true},
  };
  auto manager = make_manager();
  set_fake({{"listen_port", socks_port}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(folder());
    fs::permissions(folder(), c.open_folder ? fs::perms::all : fs::perms::owner_all);
    StandIn stand_in(c.process);
    plant(stand_in.identity(), c.recorded, c.mode);
    ASSERT_TRUE(start(manager));
    if (c.ended) {
      for (int i = 0; i < 2000 && !ended(stand_in.pid); ++i) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(ended(stand_in.pid), c.ended);
    runtime.block_on(manager.stop());
    fs::permissions(folder(), fs::perms::owner_all);
    for (const auto& entry : fs::directory_iterator(folder())) {
      if (entry.path().extension() == ".run") fs::remove(entry.path());
    }
  }
}

}  // namespace
}  // namespace vorna::core::testing
