#include "core/run_record.hpp"

#include <csignal>
#include <fstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "stand_in.hpp"
#include "temp_folder.hpp"

namespace vorna::core {
namespace {

using testing::ended_program;
using testing::StandIn;

namespace fs = std::filesystem;
using platform::ProcessIdentity;

const std::string boot = "3d1c62a4-6f0e-4b8a-9d55-0e2f9c3b7a11";
const CoreRunRecord sample{boot,  {4100, 900001}, {4107, 900050}, 10808, 10809,
                           {"/opt/my cores/sing-box", "run", "-c", "/home/u/.config/vorna/running_config.json"}};

TEST(RunRecord, TextRoundTrips) {
  EXPECT_EQ(run_record_text(sample),
            "vorna-core-run 2\nboot " + boot +
                "\nprogram 4100 900001\ncore 4107 900050\nports 10808 10809\ncommand "
                "%2Fopt%2Fmy%20cores%2Fsing-box run -c %2Fhome%2Fu%2F.config%2Fvorna%2Frunning_config.json\n");
  EXPECT_EQ(parse_run_record(run_record_text(sample)), sample);
  auto odd = sample;
  odd.command = {"/a\nb", "%", "-config", "c d"};
  EXPECT_EQ(parse_run_record(run_record_text(odd)), odd);
}

TEST(RunRecord, RefusesAnythingButAWholeRecord) {
  const std::string whole = run_record_text(sample);
  const std::string head = "vorna-core-run 2\nboot " + boot + "\n";
  const std::string ids = "program 4100 900001\ncore 4107 900050\nports 10808 10809\n";
  const std::string command = "command x run -c y\n";
  const std::vector<std::string> texts{
      std::string(), whole.substr(0, whole.size() - 1), whole + "more\n",
      "vorna-core-run 2\n" + ids + command,
      "vorna-core-run 2\nboot BAD/ID\n" + ids + command,
      "vorna-core-run 1\nboot " + boot + "\n" + ids,  // the form before commands were kept
      "vorna-core-run 1\nboot " + boot + "\n" + ids + command,
      head + "program 0 900001\ncore 4107 900050\nports 10808 10809\n" + command,
      head + "program 4100 900001\ncore 4107 900050\nports 70000 10809\n" + command,
      head + "program 4100 900001\ncore 4107\nports 10808 10809\n" + command,
      head + "program -4100 900001\ncore 4107 900050\nports 10808 10809\n" + command,
      head + "core 4107 900050\nprogram 4100 900001\nports 10808 10809\n" + command,
      head + ids,
      head + ids + "command\n",
      head + ids + "command x\n",               // no configuration
      head + ids + "command x  y\n",            // an empty word
      head + ids + "command x y \n",            // a trailing blank
      head + ids + "command /x y\n",            // not in its encoded form
      head + ids + "command %2fx y\n",          // nor in the one encoding of it
      head + ids + "command x %zz\n",
      head + ids + "command" + std::string(65 * 2, ' ').replace(0, std::string::npos, [] {
        std::string words;
        for (int i = 0; i < 65; ++i) words += " w";
        return words;
      }()) + "\n",
      head + ids + "command x " + std::string(33 * 1024, 'a') + "\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 200));
    EXPECT_FALSE(parse_run_record(text).has_value());
  }
}

// A stand-in for a core: `script` started on the folder's configuration, as the supervisor
// starts a core.
std::vector<std::string> core_command(const fs::path& script, const fs::path& dir) {
  return {script.string(), "run", "-c", (dir / running_config_name).string()};
}

// A script that runs until it is killed.
fs::path core_script(const vorna::testing::TempFolder& folder) {
  auto script = folder.path() / "sing-box";
  std::ofstream(script) << "#!/bin/sh\nwhile :; do sleep 1; done\n";
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

TEST(RunRecord, OnlyTheOrphanedCoreIsEndedAndStaleRecordsGo) {
  vorna::testing::TempFolder dir("run-record");
  vorna::testing::TempFolder bin("run-record-bin");
  const auto script = core_script(bin);
  StandIn orphan(core_command(script, dir.path())), owned(core_command(script, dir.path())),
      other(core_command(script, dir.path()));
  auto dead = ended_program();
  auto self = platform::self_identity();
  // The orphan's program is gone; the owned core's program is this one; the third record
  // names the other stand-in's pid with another start time: a process that took a pid over.
  // A fourth names the other stand-in exactly, but from another boot.
  const auto now = platform::boot_id();
  // A fifth names it with another command: a process that is no core of ours.
  const CoreRunRecord orphaned{now, dead, orphan.identity(), 20001, 20002, orphan.command};
  const CoreRunRecord running{now, self, owned.identity(), 20003, 20004, owned.command};
  const CoreRunRecord reused{now, {dead.pid + 1000000, 1}, {other.pid, other.identity().start_time + 1}, 20005, 20006,
                             other.command};
  const CoreRunRecord earlier_boot{boot, {dead.pid + 1000001, 1}, other.identity(), 20007, 20008, other.command};
  auto other_command = other.command;
  other_command.front() = "/usr/bin/sing-box";
  const CoreRunRecord not_ours{now, {dead.pid + 1000002, 1}, other.identity(), 20009, 20010, other_command};
  for (const auto& record : {orphaned, running, reused, earlier_boot, not_ours}) write_run_record(dir.path(), record);
  std::ofstream(dir.path() / "core-1.run") << "not a record";
  EXPECT_EQ(read_run_records(dir.path()).size(), 5u);

  EXPECT_EQ(core_fate(orphaned), CoreFate::orphaned);
  EXPECT_EQ(core_fate(running), CoreFate::running);
  EXPECT_EQ(core_fate(reused), CoreFate::gone);
  EXPECT_EQ(core_fate(earlier_boot), CoreFate::gone);
  EXPECT_EQ(core_fate(not_ours), CoreFate::gone);
  EXPECT_TRUE(live_core_holds_port(dir.path(), 20004));
  EXPECT_TRUE(live_core_holds_port(dir.path(), 20003));
  EXPECT_FALSE(live_core_holds_port(dir.path(), 20002));  // its program is gone
  EXPECT_FALSE(live_core_holds_port(dir.path(), 20006));

  auto ended = end_orphaned_cores(dir.path(), false);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0], orphaned.core);
  EXPECT_TRUE(platform::process_alive(owned.identity()));
  EXPECT_TRUE(platform::process_alive(other.identity()));
  // The kill is sent before end_orphaned_cores returns: the reap waits for nothing but it.
  int status = 0;
  ASSERT_EQ(::waitpid(orphan.pid, &status, 0), orphan.pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  orphan.pid = 0;
  // The orphan's record goes once its end is seen (by the next look here); the running one stays.
  EXPECT_EQ(read_run_records(dir.path()).size(), 2u);
  EXPECT_TRUE(end_orphaned_cores(dir.path(), false).empty());
  EXPECT_EQ(read_run_records(dir.path()), std::vector<CoreRunRecord>{running});

  // This program's own core counts as left behind only when the caller says it runs none.
  ended = end_orphaned_cores(dir.path(), true);
  ASSERT_EQ(ended, std::vector<ProcessIdentity>{running.core});
  ASSERT_EQ(::waitpid(owned.pid, &status, 0), owned.pid);
  owned.pid = 0;
  EXPECT_TRUE(end_orphaned_cores(dir.path(), true).empty());
  EXPECT_TRUE(read_run_records(dir.path()).empty());
}

TEST(RunRecord, ALinkAtARecordsNameIsNeitherWrittenThroughNorRead) {
  vorna::testing::TempFolder dir("run-record");
  fs::create_directory(dir / "elsewhere");
  const auto self = platform::self_identity();
  const std::vector<std::string> command = {"/usr/bin/xray", "run", "-c", (dir.path() / running_config_name).string()};
  const CoreRunRecord record{platform::boot_id(), self, self, 20011, 20012, command};
  const fs::path path = run_record_path(dir.path(), record);
  // A link where this run's record goes, to a file of the user's.
  std::ofstream(dir / "elsewhere" / "notes") << "the user's own";
  fs::create_symlink(dir / "elsewhere" / "notes", path);
  write_run_record(dir.path(), record);
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream notes(dir / "elsewhere" / "notes");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "the user's own");
  // A link to a well-formed record kept elsewhere names no record of this folder.
  const CoreRunRecord kept_elsewhere{platform::boot_id(), self, {self.pid + 1, self.start_time}, 20013, 20014, command};
  std::ofstream(dir / "elsewhere" / "record") << run_record_text(kept_elsewhere);
  fs::permissions(dir / "elsewhere" / "record", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(dir / "elsewhere" / "record", run_record_path(dir.path(), kept_elsewhere));
  EXPECT_EQ(read_run_records(dir.path()), std::vector<CoreRunRecord>{record});
}

TEST(RunRecord, RecordNamesAreKnownByTheirForm) {
  const std::pair<std::string_view, bool> cases[] = {
      {"core-1-2.run", true},   {"core-4194304-17.run", true}, {"core-1.run", false},  {"core-.run", false},
      {"core--2.run", false},   {"core-1-.run", false},        {"core-12a-3.run", false}, {"core-1-2-3.run", false},
      {"core-1-2.run.tmp-abcdefghij12", false}, {"core-1-2.runs", false}, {"kore-1-2.run", false},
  };
  for (const auto& [name, form] : cases) EXPECT_EQ(is_run_record_name(name), form) << name;
}

}  // namespace
}  // namespace vorna::core
