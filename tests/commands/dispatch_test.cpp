// The dispatcher: the table, argument reading and its texts, the missing context, FIFO order
// at the state lock, and calls whose body throws.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "commands/table.hpp"
#include "loopback.hpp"

namespace vorna::commands::testing {
namespace {

using nlohmann::json;

class DispatchTest : public CommandFixture {};

TEST(CommandTable, HasEveryCommandOnceWithTheHandlerOfItsThread) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 31u);
  std::set<std::string_view> names;
  std::size_t window_rows = 0;
  for (const CommandRow& row : table) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_EQ(row.thread == Thread::task, row.task != nullptr) << row.name;
    EXPECT_EQ(row.thread == Thread::window, row.window != nullptr) << row.name;
    EXPECT_EQ(find_command(row.name), &row);
    if (row.thread == Thread::window) ++window_rows;
  }
  EXPECT_EQ(window_rows, 2u);  // get_device_info and open_url
  EXPECT_EQ(find_command("Connect"), nullptr);
  EXPECT_EQ(find_command("connect "), nullptr);
}

TEST_F(DispatchTest, AnUnknownNameIsLeftToTheShell) {
  bool answered = false;
  Invocation call{"Connect", json::object(), Responder::with_text_sink([&](TextAnswer) { answered = true; })};
  EXPECT_FALSE(handle_invoke(runtime_.context(), context_, std::move(call)));
  EXPECT_EQ(command_not_found_message("Connect"), "Command Connect not found");
}

struct Rejection {
  std::string command;
  Payload payload;
  std::string message;  // exact, or a prefix when `prefix` is set
  bool prefix = false;
};

TEST_F(DispatchTest, RejectsArgumentsWithTheTextsTheInterfaceShows) {
  const json valid_settings = {{"theme", "dark"}, {"socks_port", 1}, {"http_port", 2}, {"auto_connect", false},
                               {"language", "en"}};
  json settings_without_theme = valid_settings;
  settings_without_theme.erase("theme");
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(vorna::testing::free_loopback_port()) + "/";
  auto missing = [](std::string key, std::string command) {
    return "invalid args `" + key + "` for command `" + command + "`: command " + command + " missing required key " +
           key;
  };
  const std::vector<Rejection> cases = {
      {"connect", json::object(), missing("serverId", "connect")},
      {"add_links", json::object(), missing("links", "add_links")},
      {"remove_server", json::object(), missing("serverId", "remove_server")},
      {"add_subscription", json{{"name", "n"}}, missing("url", "add_subscription")},
      {"update_subscription", json::object(), missing("subscriptionId", "update_subscription")},
      {"delete_subscription", json::object(), missing("subscriptionId", "delete_subscription")},
      {"import_config", json::object(), missing("data", "import_config")},
      {"save_routing_rules", json::object(), missing("rules", "save_routing_rules")},
      {"remove_server", json{{"serverId", 5}},
       "invalid args `serverId` for command `remove_server`: invalid type: integer `5`, expected a string"},
      {"connect", json{{"serverId", 5}},
       "invalid args `serverId` for command `connect`: invalid type: integer `5`, expected a string"},
      {"add_links", json{{"links", nullptr}},
       "invalid args `links` for command `add_links`: invalid type: null, expected a string"},
      {"import_config", json{{"data", json{{"servers", json::array()}}}},
       "invalid args `data` for command `import_config`: invalid type: map, expected a string"},
      {"add_subscription", json{{"url", unreachable}, {"name", 7}},
       "invalid args `name` for command `add_subscription`: invalid type: integer `7`, expected a string"},
      // An absent, null or empty name is no argument error: the call reaches the download.
      {"add_subscription", json{{"url", unreachable}}, "Failed to fetch subscription: ", true},
      {"add_subscription", json{{"url", unreachable}, {"name", nullptr}}, "Failed to fetch subscription: ", true},
      {"add_subscription", json{{"url", unreachable}, {"name", ""}}, "Failed to fetch subscription: ", true},
      {"remove_server", Bytes{1, 2, 3},
       "invalid args `serverId` for command `remove_server`: command remove_server expected a value for key "
       "serverId but the IPC call used a bytes payload"},
      {"save_settings", json{{"settings", settings_without_theme}},
       "invalid args `settings` for command `save_settings`: missing field `theme`"},
      {"save_routing_rules",
       json{{"rules", json::array({json{{"id", "r"}, {"domain", "a.example"}, {"action", "drop"}}})},
            {"defaultRoute", "proxy"}},
       "invalid args `rules` for command `save_routing_rules`: unknown variant `drop`, expected one of `proxy`, "
       "`direct`, `block`"},
      {"save_routing_rules", json{{"rules", json::array()}},
       missing("defaultRoute", "save_routing_rules")},
  };
  for (const Rejection& c : cases) {
    std::string got = rejection(c.command, c.payload);
    if (c.prefix) {
      EXPECT_TRUE(got.starts_with(c.message)) << c.command << ": " << got;
    } else {
      EXPECT_EQ(got, c.message) << c.command;
    }
  }
  EXPECT_EQ(std::filesystem::exists(state_path()), false) << "a rejected call saved the state";
}

TEST_F(DispatchTest, IgnoresExtraKeysAndBytesForCommandsWithoutArguments) {
  EXPECT_EQ(value("get_onboarding_completed", json{{"serverId", 1}, {"x", nullptr}}), json(false));
  EXPECT_EQ(value("get_servers", Bytes{0}), json::array());
  EXPECT_EQ(value("remove_server", json{{"serverId", "none"}, {"links", 3}}), json(nullptr));
}

// A valid argument of each kind, so that the call reaches the command's body.
json valid_payload(const CommandRow& row) {
  json payload = json::object();
  for (const ArgumentSpec& spec : row.arguments) {
    switch (spec.kind) {
      case ArgumentKind::text: payload[std::string(spec.key)] = "x"; break;
      case ArgumentKind::optional_text: break;
      case ArgumentKind::settings:
        payload[std::string(spec.key)] = json{{"theme", "dark"}, {"socks_port", 1}, {"http_port", 2},
                                              {"auto_connect", false}, {"language", "en"}};
        break;
      case ArgumentKind::rules: payload[std::string(spec.key)] = json::array(); break;
    }
  }
  return payload;
}

TEST_F(DispatchTest, EveryCommandRunsItsOwnBody) {
  std::set<std::string> not_available;
  for (const CommandRow& row : command_table()) {
    // Only the answer for the body's own outcome matters; the payload is valid for every row.
    std::future<TextAnswer> answer = send(std::string(row.name), valid_payload(row));
    if (row.thread == Thread::window) {
      EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready)
          << row.name << " ran on the window thread but had not answered when handle_invoke returned";
    }
    TextAnswer got = answer.get();
    // The text the stand-in bodies answered with while the commands were being written.
    if (!got && got.error() == "Command " + std::string(row.name) + " is not available yet") {
      not_available.insert(std::string(row.name));
    }
  }
  EXPECT_EQ(not_available, std::set<std::string>{});
}

TEST_F(DispatchTest, WithoutAContextTaskCommandsAreRefusedAfterTheirArgumentsWhereSaid) {
  context_.reset();
  const std::string not_managed =
      "state not managed for field `ctx` on command `get_servers`. You must call `.manage()` before using this "
      "command";
  EXPECT_EQ(rejection("get_servers"), not_managed);
  // The context comes first for every other command, so an argument error is not reached.
  EXPECT_EQ(rejection("remove_server"), context_missing_message("remove_server"));
  // save_routing_rules reads its arguments first.
  EXPECT_EQ(rejection("save_routing_rules"),
            "invalid args `rules` for command `save_routing_rules`: command save_routing_rules missing required key "
            "rules");
  EXPECT_EQ(rejection("save_routing_rules", json{{"rules", json::array()}, {"defaultRoute", "proxy"}}),
            context_missing_message("save_routing_rules"));
  // Window-thread commands take no context.
  EXPECT_EQ(rejection("open_url", json{{"url", "x"}}), "Unsupported URL scheme");
}

// One worker: a command that leaves the lock answers before the next one can run, so the
// order of the answers is the order in which the lock was granted.
class OneWorkerDispatchTest : public CommandFixture {
 protected:
  OneWorkerDispatchTest() : CommandFixture(runtime::Runtime::Options{.workers = 1, .blocking_workers = 1}) {}
};

TEST_F(OneWorkerDispatchTest, CommandsWaitingForTheStateLockAreAnsweredInTheOrderTheyAsked) {
  auto held = hold_state_lock();
  std::mutex mutex;
  std::vector<int> answer_order;
  std::vector<std::future<TextAnswer>> answers;
  for (int i = 0; i < 5; ++i) {
    auto promise = std::make_shared<std::promise<TextAnswer>>();
    answers.push_back(promise->get_future());
    Invocation call{"add_links", json{{"links", "trojan://pw@h.example:443#n" + std::to_string(i)}},
                    Responder::with_text_sink([&, i, promise](TextAnswer answer) {
                      {
                        std::lock_guard lock(mutex);
                        answer_order.push_back(i);
                      }
                      promise->set_value(std::move(answer));
                    })};
    ASSERT_TRUE(handle_invoke(runtime_.context(), context_, std::move(call)));
    // add_links reads its text before it asks for the lock: wait until this one waits.
    wait_for_state_waiters(static_cast<std::size_t>(i) + 1);
  }
  // The log commands take no state lock.
  EXPECT_EQ(call("get_logs"), TextAnswer("[]"));
  EXPECT_EQ(call("clear_logs"), TextAnswer("null"));
  for (auto& answer : answers) {
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "answered under a held lock";
  }
  held.release();
  for (int i = 0; i < 5; ++i) {
    json added = json::parse(answers[static_cast<std::size_t>(i)].get().value());
    EXPECT_EQ(added.at(0).at("name"), "n" + std::to_string(i));
  }
  EXPECT_EQ(answer_order, (std::vector<int>{0, 1, 2, 3, 4}));
  auto servers = state().servers;
  ASSERT_EQ(servers.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(servers[static_cast<std::size_t>(i)].name, "n" + std::to_string(i));
}

// A command of the test's own that takes the state lock and throws.
runtime::Task<Result> throwing_body(TaskCall call) {
  auto locked = co_await call.ctx().shared_state->lock();
  locked->state.onboarding_completed = true;
  throw std::runtime_error("boom");
}

const CommandRow throwing_row{.name = "throwing", .thread = Thread::task, .arguments = {}, .task = throwing_body};

TEST_F(DispatchTest, AThrowingCommandRunsThePanicHookIsAnsweredAndLaterCommandsRun) {
  std::atomic<int> hook_runs{0};
  context_->task_panic_hook = [&] { ++hook_runs; };
  auto promise = std::make_shared<std::promise<TextAnswer>>();
  auto future = promise->get_future();
  run_command(throwing_row, runtime_.context(), context_,
              Invocation{"throwing", json::object(),
                         Responder::with_text_sink([promise](TextAnswer a) { promise->set_value(std::move(a)); })});
  EXPECT_EQ(future.get(), TextAnswer(std::unexpected(std::string("Internal error: boom"))));
  EXPECT_EQ(hook_runs.load(), 1);
  // The lock was released as the task unwound: state commands still answer.
  EXPECT_EQ(value("get_onboarding_completed"), json(true));
  EXPECT_EQ(value("get_servers"), json::array());
  EXPECT_EQ(hook_runs.load(), 1);
}

}  // namespace
}  // namespace vorna::commands::testing
