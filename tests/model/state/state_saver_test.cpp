// The background saver: texts written in order, a waiting text replaced by a later one, every
// ticket answered, nothing left unwritten when it ends. A write function that blocks until the
// test opens its gate puts the saver in each situation without guessing at times.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/state_saver.hpp"
#include "sample_state.hpp"
#include "temp_folder.hpp"

namespace vorna::model {
namespace {

using vorna::testing::read_bytes;
using vorna::testing::TempFolder;

// Records the texts written; the first write waits until open() is called.
struct GatedWrites {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::promise<void> first_began;
  std::mutex mutex;
  std::vector<std::string> texts;

  StateSaver::Write write() {
    return [this](StateFile& file, std::string_view text) {
      bool first;
      {
        std::lock_guard lock(mutex);
        first = texts.empty();
        texts.emplace_back(text);
      }
      if (first) {
        first_began.set_value();
        opened.wait();
      }
      return file.save_text(text);
    };
  }
  void open() { gate.set_value(); }
  std::vector<std::string> written() {
    std::lock_guard lock(mutex);
    return texts;
  }
};

StateFile loaded_file(const std::filesystem::path& path) {
  StateFile file(path);
  (void)file.load_state();
  return file;
}

TEST(StateSaver, WritesInOrderAndALaterTextTakesTheWaitingOnesPlace) {
  TempFolder temp;
  GatedWrites writes;
  auto first_began = writes.first_began.get_future();
  StateSaver saver(loaded_file(temp / "state.json"), writes.write());

  const StateSaver::Ticket a = saver.save("{\"a\":1}");
  first_began.wait();  // "a" is being written; the next ones wait behind it
  const StateSaver::Ticket b = saver.save("{\"b\":2}");
  const StateSaver::Ticket c = saver.save("{\"c\":3}");
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(saver.last_ticket(), c);

  std::promise<void> b_done;
  saver.when_written(b, [&b_done] { b_done.set_value(); });
  writes.open();
  b_done.get_future().wait();  // "b" never got its own write: "c" answers for it
  saver.wait(c);

  EXPECT_EQ(writes.written(), (std::vector<std::string>{"{\"a\":1}", "{\"c\":3}"}));
  EXPECT_EQ(read_bytes(temp / "state.json"), "{\"c\":3}");

  bool at_once = false;
  saver.when_written(a, [&at_once] { at_once = true; });
  EXPECT_TRUE(at_once) << "a ticket already written is answered on the caller's thread";
}

TEST(StateSaver, EndingWritesWhatStillWaits) {
  TempFolder temp;
  GatedWrites writes;
  auto first_began = writes.first_began.get_future();
  const std::string last = state_text(testing::sample_state(20));
  {
    StateSaver saver(loaded_file(temp / "state.json"), writes.write());
    (void)saver.save("{}");
    first_began.wait();
    (void)saver.save(last);
    writes.open();
  }  // the destructor returns only after the waiting text is on disk
  EXPECT_EQ(writes.written().size(), 2u);
  EXPECT_EQ(read_bytes(temp / "state.json"), last);
}

TEST(StateSaver, TheFileItWritesIsTheStateFilesOwnSave) {
  TempFolder temp;
  const AppState state = testing::sample_state(30);
  {
    StateSaver saver(loaded_file(temp / "vorna" / "state.json"));
    saver.wait(saver.save(state_text(state)));
    EXPECT_EQ(saver.file().path(), temp / "vorna" / "state.json");
    EXPECT_EQ(saver.file().last_load(), LoadOutcome::absent);
  }
  EXPECT_EQ(read_state_file(temp / "vorna" / "state.json").state, state);
  struct stat st {};
  ASSERT_EQ(::stat((temp / "vorna" / "state.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(StateSaver, AWriteThatThrowsIsLoggedAndTheNextOneStillRuns) {
  TempFolder temp;
  int calls = 0;
  StateSaver saver(loaded_file(temp / "state.json"), [&calls](StateFile& file, std::string_view text) {
    if (++calls == 1) throw std::runtime_error("disk on fire");
    return file.save_text(text);
  });
  saver.wait(saver.save("{\"first\":1}"));
  saver.wait(saver.save("{\"second\":2}"));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(read_bytes(temp / "state.json"), "{\"second\":2}");
}

TEST(StateSaver, TheWatcherHearsWhenSavesStartAndStopFailing) {
  // A table of write outcomes in turn, and what the watcher must have heard after each.
  struct Step {
    const char* failure;  // nullptr: the write works
    std::vector<std::optional<std::string>> heard;
  };
  const Step steps[] = {
      {nullptr, {}},
      {"disk full", {"disk full"}},
      {"still full", {"disk full"}},  // one notice for one run of failures
      {nullptr, {"disk full", std::nullopt}},
      {nullptr, {"disk full", std::nullopt}},
      {"read-only", {"disk full", std::nullopt, "read-only"}},
  };
  TempFolder temp;
  std::mutex mutex;
  std::vector<std::optional<std::string>> heard;
  const char* failure = nullptr;
  StateSaver saver(
      loaded_file(temp / "state.json"),
      [&](StateFile& file, std::string_view text) -> std::expected<void, std::string> {
        std::lock_guard lock(mutex);
        if (failure != nullptr) return std::unexpected(std::string(failure));
        return file.save_text(text);
      },
      [&](const std::optional<std::string>& news) {
        std::lock_guard lock(mutex);
        heard.push_back(news);
      });
  int i = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(i);
    {
      std::lock_guard lock(mutex);
      failure = step.failure;
    }
    // The watcher runs before the waiters of the write resume.
    saver.wait(saver.save("{\"save\":" + std::to_string(++i) + "}"));
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, step.heard);
  }
  EXPECT_EQ(read_bytes(temp / "state.json"), "{\"save\":5}");
}

}  // namespace
}  // namespace vorna::model
