#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/ascii_text.hpp"
#include "lib/arguments.hpp"
#include "lib/bridge.hpp"
#include "lib/bridge_message.hpp"
#include "lib/call_reader.hpp"
#include "lib/page_extension/protocol.hpp"
#include "lib/reply_file.hpp"
#include "lib/reply_store.hpp"

namespace vorna::shell {
namespace {

using nlohmann::json;

// The bytes of a reply's file, or "(none)"; "(not sealed)" for a file that could still change.
std::string file_text(const std::optional<model::UniqueFd>& file) {
  if (!file) return "(none)";
  if ((fcntl(file->get(), F_GET_SEALS) & reply_file_seals) != reply_file_seals) return "(not sealed)";
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = pread(file->get(), buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// The bridge with a fake command handler and opener; what reaches the page is recorded in
// order, replies and event scripts alike, when the test drains the window queue.
class BridgeTest : public ::testing::Test {
 protected:
  bool send(const std::string& cmd, json args = json::object(), acl::Caller caller = {}, std::string token = "tok") {
    const std::string text = json{{"call", 1}, {"cmd", cmd}, {"args", std::move(args)}, {"token", token}}.dump();
    return send_text(text, caller);
  }
  bool send_text(const std::string& text, acl::Caller caller = {}) {
    return host_.receive(text, caller, [this](const std::string& envelope) {
      texts_.push_back(envelope);
      page_.push_back(json::parse(envelope));
    });
  }
  // What the page received since the last call, in order.
  std::vector<json> page() {
    queue_.drain();
    texts_.clear();
    return std::exchange(page_, {});
  }
  // The same as the texts the page was handed.
  std::vector<std::string> page_texts() {
    queue_.drain();
    page_.clear();
    return std::exchange(texts_, {});
  }
  static json ok(json value) { return {{"ok", true}, {"value", std::move(value)}}; }
  static json failed(std::string error) { return {{"ok", false}, {"error", std::move(error)}}; }
  static json delivered(const std::string& event, std::uint32_t id, json payload) {
    return {{"script", json{{"event", event}, {"id", id}, {"payload", std::move(payload)}}}};
  }

  std::function<bool(commands::Invocation)> invoke_ = [](commands::Invocation) { return false; };
  std::vector<std::string> opened_;
  std::expected<void, std::string> open_result_;

 private:
  void record_script(const std::string& script) {
    // window.__VORNA_BRIDGE__.events.dispatch(JSON.parse("…"));
    const std::string prefix = "window.__VORNA_BRIDGE__.events.dispatch(JSON.parse(";
    ASSERT_TRUE(script.starts_with(prefix) && script.ends_with("));")) << script;
    const json literal = json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 3));
    page_.push_back({{"script", json::parse(literal.get<std::string>())}});
  }

  std::vector<json> page_;
  std::vector<std::string> texts_;
  WindowQueue queue_{[] {}};
  EventHub events_{queue_, [this](const std::string& script) { record_script(script); }};
  DeepLinks links_;
  BridgeHost host_{queue_, events_, links_,
                   BridgeOptions{[this](commands::Invocation call) { return invoke_(std::move(call)); },
                                 [this](const std::string& url) {
                                   opened_.push_back(url);
                                   return open_result_;
                                 },
                                 "tok"}};

 protected:
  EventHub& events() { return events_; }
  DeepLinks& links() { return links_; }
  WindowQueue& queue() { return queue_; }
  BridgeHost& host() { return host_; }
};

TEST_F(BridgeTest, UnknownCommandsAreNotFoundAndNothingElse) {
  EXPECT_TRUE(send("no_such_command"));
  EXPECT_EQ(page(), std::vector<json>{failed("Command no_such_command not found")});
}

TEST_F(BridgeTest, CommandsAnswerInsideTheDispatchOrLaterFromAnotherThread) {
  invoke_ = [](commands::Invocation call) {
    call.responder.resolve(json{{"name", call.name}, {"args", std::get<json>(call.payload)}});
    return true;
  };
  send("get_status", json{{"serverId", "a"}});
  EXPECT_EQ(page(), std::vector<json>{ok({{"name", "get_status"}, {"args", {{"serverId", "a"}}}})});

  std::promise<void> dispatched;
  std::thread worker;
  invoke_ = [&](commands::Invocation call) {
    worker = std::thread([call = std::move(call), wait = dispatched.get_future()]() mutable {
      wait.wait();
      call.responder.reject("Server not found");
    });
    return true;
  };
  send("connect");
  EXPECT_TRUE(page().empty());
  dispatched.set_value();
  worker.join();
  EXPECT_EQ(page(), std::vector<json>{failed("Server not found")});
}

TEST_F(BridgeTest, ResultsReachThePageAsTheCommandsOwnTextInUtf8) {
  // Key order, UTF-8 (U+2028 included: the envelope is a string the page parses, never script
  // source) and the command's own escapes all stay as the command wrote them.
  const std::string result = "{\"zeta\":\"\u0434\u00e9\u2028\u2713\",\"alpha\":[1,{\"b\":\"\\u0001\",\"a\":null}]}";
  struct Case {
    std::function<void(commands::Responder&)> answer;
    std::string envelope;
  };
  const std::vector<Case> cases{
      {[&](commands::Responder& r) { r.resolve_text(result); }, R"({"ok":true,"value":)" + result + "}"},
      // Messages may carry outside text: invalid UTF-8 is replaced, control characters escaped.
      {[](commands::Responder& r) { r.reject("\u0421\u0435\u0440\u0432\u0435\u0440 \"x\"\n\xff"); },
       "{\"ok\":false,\"error\":\"\u0421\u0435\u0440\u0432\u0435\u0440 \\\"x\\\"\\n\xef\xbf\xbd\"}"},
      // A value given as a tree (the plugins answer so) is written as UTF-8 too.
      {[](commands::Responder& r) { r.resolve(json(std::string("a\xff\u00e9"))); },
       "{\"ok\":true,\"value\":\"a\xef\xbf\xbd\u00e9\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.envelope);
    invoke_ = [&](commands::Invocation call) {
      c.answer(call.responder);
      return true;
    };
    send("get_servers");
    EXPECT_EQ(page_texts(), std::vector<std::string>{c.envelope});
  }
}

TEST_F(BridgeTest, LargeResultsAreTakenOnceByTokenAndEverythingElseTravelsInTheEnvelope) {
  const std::string large = "[\"" + std::string(large_reply_bytes, 'x') + "\xE2\x9C\x93\"]";
  // What the page extension is handed for it: the ASCII form, closed by a NUL.
  const std::string large_file = "[\"" + std::string(large_reply_bytes, 'x') + "\\u2713\"]" + std::string(1, '\0');
  const std::string small = "[\"" + std::string(large_reply_bytes - 5, 'x') + "\"]";
  const std::string long_error(large_reply_bytes, 'e');
  std::function<void(commands::Responder&)> answer;
  invoke_ = [&](commands::Invocation call) {
    answer(call.responder);
    return true;
  };
  // From a page that can take results by token.
  const auto send_taking = [&] {
    return send_text(json{{"call", 1}, {"cmd", "get_servers"}, {"args", json::object()}, {"token", "tok"}, {"take", true}}.dump());
  };

  answer = [&](commands::Responder& r) { r.resolve_text(small); };
  send_taking();
  EXPECT_EQ(page_texts(), std::vector<std::string>{R"({"ok":true,"value":)" + small + "}"});
  answer = [&](commands::Responder& r) { r.reject(long_error); };
  send_taking();
  EXPECT_EQ(page(), std::vector<json>{failed(long_error)});
  // A page without the extension gets even a large result in the envelope.
  answer = [&](commands::Responder& r) { r.resolve_text(large); };
  send("get_servers");
  EXPECT_EQ(page_texts(), std::vector<std::string>{R"({"ok":true,"value":)" + large + "}"});
  EXPECT_EQ(file_text(host().take_large_reply("")), "(none)");

  send_taking();
  send_taking();
  const std::vector<json> replies = page();
  ASSERT_EQ(replies.size(), 2u);
  std::vector<std::string> tokens;
  for (const json& reply : replies) {
    ASSERT_EQ(reply.size(), 2u) << reply;
    ASSERT_EQ(reply.at("ok"), true);
    tokens.push_back(reply.at("take").get<std::string>());
  }
  EXPECT_NE(tokens[0], tokens[1]);
  EXPECT_EQ(tokens[0].size(), 32u);  // 128 random bits
  EXPECT_EQ(file_text(host().take_large_reply(tokens[0])), large_file);
  EXPECT_EQ(file_text(host().take_large_reply(tokens[0])), "(none)");  // one use
  host().drop_large_replies();                                         // the page that knew it is gone
  EXPECT_EQ(file_text(host().take_large_reply(tokens[1])), "(none)");
}

TEST(ReplyStore, ServesEachTokenOnceWithinItsLifetime) {
  using namespace std::chrono_literals;
  ReplyStore store;
  const auto start = ReplyStore::Clock::now();
  const auto file = [](std::string_view text) {
    auto made = sealed_reply_file(text);
    EXPECT_TRUE(made) << made.error();
    return made ? std::move(*made) : model::UniqueFd();
  };
  const auto a = ReplyStore::new_token();
  const auto b = ReplyStore::new_token();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  store.put(*a, file("\"first\""), start);
  store.put(*b, file("\"second\""), start + 1s);
  std::string upper = *a;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& stranger : {std::string(), a->substr(0, a->size() - 1), *a + "0", upper, "/" + *a})
    EXPECT_EQ(file_text(store.take(stranger, start)), "(none)") << stranger;
  EXPECT_EQ(file_text(store.take(*a, start + reply_lifetime - 1ms)), std::string("\"first\"", 8));
  EXPECT_EQ(file_text(store.take(*a, start)), "(none)");
  // Past its lifetime it is gone, also from memory, whether or not anyone asks for it.
  const auto c = ReplyStore::new_token();
  ASSERT_TRUE(c);
  store.put(*c, file("\"third\""), start + 1s + reply_lifetime);
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(file_text(store.take(*b, start + 1s + reply_lifetime)), "(none)");
}

// A JSON text whose reply file is `bytes` long: ASCII in quotes, and the closing NUL.
std::string text_of_file_size(std::size_t bytes) { return "\"" + std::string(bytes - 3, 'a') + "\""; }

// A page that takes none of its results: 300 of them, and the store holds the newest within its
// limits, whichever binds, and forgets the older ones first.
TEST(ReplyStore, UntakenResultsStayWithinTheLimitsTheOldestForgottenFirst) {
  struct Case {
    const char* name;
    ReplyLimits limits;
    std::size_t file_bytes;
    std::size_t kept;
  };
  const Case cases[] = {
      {"the count binds", ReplyLimits{}, large_reply_bytes, ReplyLimits{}.count},
      {"the bytes bind", ReplyLimits{32, 1 << 20}, 100 * 1024, 10},
      {"one past the bytes alone", ReplyLimits{32, 1 << 20}, 3 << 20, 1},
  };
  constexpr std::size_t puts = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyStore store(c.limits);
    const auto start = ReplyStore::Clock::now();
    const std::string text = text_of_file_size(c.file_bytes);
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < puts; ++i) {
      const auto token = ReplyStore::new_token();
      auto file = sealed_reply_file(text);
      ASSERT_TRUE(token && file);
      store.put(*token, std::move(*file), start);
      tokens.push_back(*token);
      ASSERT_LE(store.size(), std::max<std::size_t>(1, c.kept));
      ASSERT_LE(store.bytes(), std::max(c.limits.bytes, c.file_bytes));
    }
    EXPECT_EQ(store.size(), c.kept);
    EXPECT_EQ(store.bytes(), c.kept * c.file_bytes);
    for (std::size_t i = 0; i < puts; ++i) {
      const std::string expected = i < puts - c.kept ? "(none)" : text + std::string(1, '\0');
      ASSERT_EQ(file_text(store.take(tokens[i], start)), expected) << i;
    }
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.bytes(), 0u);
  }
}

// A memory file holding `text`, sealed as the page extension seals a call's file, or not.
model::UniqueFd call_file(std::string_view text, bool sealed = true, std::size_t size = 0) {
  model::UniqueFd file(memfd_create("vorna-test-call", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  EXPECT_TRUE(file.valid());
  EXPECT_EQ(write(file.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  if (size > text.size()) {
    EXPECT_EQ(ftruncate(file.get(), static_cast<off_t>(size)), 0);  // sparse: no memory
  }
  if (sealed) {
    EXPECT_EQ(fcntl(file.get(), F_ADD_SEALS, reply_file_seals | F_SEAL_SEAL), 0);
  }
  return file;
}

json ok(json value) { return {{"ok", true}, {"value", std::move(value)}}; }

// Calls sent in files: read on the bridge's own thread, answered through the window queue as
// posted ones are; what is no sealed file, no message or lacks the token gets no envelope.
TEST(BridgeFiles, LargeCallsAreReadOffTheWindowThreadAndAnsweredLikePostedOnes) {
  std::mutex mutex;
  std::condition_variable woken;
  bool wake = false;
  WindowQueue queue([&] {
    std::scoped_lock lock(mutex);
    wake = true;
    woken.notify_one();
  });
  EventHub events(queue, [](const std::string&) {});
  DeepLinks links;
  std::thread::id window = std::this_thread::get_id();
  std::vector<std::thread::id> readers;
  BridgeHost host(queue, events, links,
                  BridgeOptions{[&](commands::Invocation call) {
                                  readers.push_back(std::this_thread::get_id());
                                  const std::string& data = std::get<json>(call.payload).at("data").get_ref<const std::string&>();
                                  call.responder.resolve(json{{"name", call.name}, {"chars", data.size()}});
                                  return true;
                                },
                                nullptr, "tok"});
  // Sends one file and waits for its reply on this thread, the window thread of the test.
  const auto answer_of = [&](model::UniqueFd file) {
    std::optional<std::string> reply;
    host.receive_file(std::move(file), acl::Caller{}, [&](const std::string& envelope) { reply = envelope; });
    while (!reply) {
      std::unique_lock lock(mutex);
      woken.wait(lock, [&] { return wake; });
      wake = false;
      lock.unlock();
      queue.drain();
    }
    return *reply;
  };
  const std::string data(3 << 20, 'd');
  const auto message = [&](std::string token) {
    return json{{"call", 7}, {"cmd", "import_config"}, {"args", {{"data", data}}}, {"token", std::move(token)}}.dump();
  };
  struct Case {
    const char* name;
    std::function<model::UniqueFd()> file;
    json reply;  // null: no envelope
  };
  const Case cases[] = {
      {"a call with the token", [&] { return call_file(message("tok")); },
       ok({{"name", "import_config"}, {"chars", data.size()}})},
      {"a stranger's call", [&] { return call_file(message("other")); }, nullptr},
      {"a token with a NUL and more", [&] { return call_file(message(std::string("tok\0more", 8))); }, nullptr},
      {"no message", [&] { return call_file("{\"token\":\"tok\",\"cmd\":"); }, nullptr},
      {"a file that could still change", [&] { return call_file(message("tok"), false); }, nullptr},
      {"no file", [] { return model::UniqueFd(); }, nullptr},
      {"a file past the limit", [&] { return call_file(message("tok"), true, max_call_file_bytes + 1); },
       json{{"ok", false}, {"error", "The call is too large: 1025 MiB, at most 1024 MiB"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = answer_of(c.file());
    EXPECT_EQ(reply.empty() ? json() : json::parse(reply), c.reply) << reply;
  }
  // The command got its argument on the window thread (the bridge's own reader only read it).
  EXPECT_EQ(readers, std::vector<std::thread::id>{window});
}

// The file holds the ASCII form of the whole text, also of a long one made in pieces side by
// side: with characters of every length and ill-formed bytes beside wherever it is cut, a long
// run without ASCII that leaves some pieces empty, and ill-formed bytes alone, whose form is
// six times their size.
TEST(ReplyFile, HoldsTheAsciiFormOfTheWholeText) {
  auto repeated = [](std::string_view unit, std::size_t size) {
    std::string text;
    while (text.size() < size) text += unit;
    return text;
  };
  constexpr std::size_t long_text = std::size_t{9} << 20;
  const std::string mixed = "{\"n\":\"a\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x87\xA9\xFF\xC3\"},";
  const std::string cases[] = {
      repeated(mixed, 1000),
      repeated(mixed, long_text),
      "[\"" + repeated("\xC3\xA9", long_text) + "\"]",
      repeated("\xFF", long_text / 2),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.size());
    std::string expected;
    std::string_view rest = text;
    char buffer[4096];
    while (!rest.empty()) expected.append(buffer, vorna::json::write_ascii_json(rest, buffer, sizeof buffer));
    expected += '\0';
    auto made = sealed_reply_file(text);
    ASSERT_TRUE(made) << made.error();
    const std::string held = file_text(std::optional<model::UniqueFd>(std::move(*made)));
    ASSERT_EQ(held.size(), expected.size());
    EXPECT_TRUE(held == expected);
  }
}

// The bridge's own store, as a page that never takes its results fills it.
TEST_F(BridgeTest, UntakenLargeResultsAreBoundedTheOldestForgottenFirst) {
  const std::string large = text_of_file_size(large_reply_bytes + 1);
  invoke_ = [&](commands::Invocation call) {
    call.responder.resolve_text(large);
    return true;
  };
  constexpr std::size_t calls = 300;
  for (std::size_t i = 0; i < calls; ++i)
    send_text(json{{"call", i}, {"cmd", "get_servers"}, {"args", json::object()}, {"token", "tok"}, {"take", true}}.dump());
  const std::vector<json> replies = page();
  ASSERT_EQ(replies.size(), calls);
  std::size_t taken = 0;
  for (std::size_t i = 0; i < calls; ++i) {
    const std::string got = file_text(host().take_large_reply(replies[i].at("take").get<std::string>()));
    if (got == "(none)") {
      EXPECT_EQ(taken, 0u) << "a result older than one still kept was forgotten: " << i;
      continue;
    }
    EXPECT_EQ(got, large + std::string(1, '\0'));
    ++taken;
  }
  EXPECT_EQ(taken, ReplyLimits{}.count);
}

TEST_F(BridgeTest, ACommandThatDropsItsCallStillAnswers) {
  invoke_ = [](commands::Invocation) { return true; };
  send("get_logs");
  EXPECT_EQ(page(), std::vector<json>{failed(std::string(commands::unanswered_message))});
}

TEST_F(BridgeTest, PluginCommandsAreCheckedThenAnsweredOrNotAvailable) {
  struct Case {
    std::string cmd;
    json args;
    json reply;
  };
  const std::vector<Case> cases{
      {"plugin:shell|kill", {{"pid", 1}}, failed("Command plugin:shell|kill not allowed by ACL")},
      {"plugin:window|set_title", {{"value", "x"}}, failed("Command plugin:window|set_title not allowed by ACL")},
      {"plugin:window|title", json::object(), failed("Command plugin:window|title is not available")},
      {"plugin:shell|execute", {{"program", "pcores/xray"}}, failed("Command plugin:shell|execute is not available")},
      {"plugin:shell|spawn", json::object(), failed("Command plugin:shell|spawn is not available")},
      {"plugin:deep-link|get_current", json::object(), ok(nullptr)},
      {"plugin:deep-link|get_offers", json::object(), ok(json::array())},
      {"plugin:deep-link|answer_offer", {{"id", 1}, {"add", true}}, ok(nullptr)},
      {"plugin:deep-link|answer_offer", {{"id", 1}},
       failed("invalid args `add` for command `answer_offer`: expected a boolean")},
      {"plugin:deep-link|answer_offer", {{"add", false}},
       failed("invalid args `id` for command `answer_offer`: command answer_offer missing required key id")},
      {"plugin:event|listen", {{"target", {{"kind", "Any"}}}, {"handler", 1}},
       failed("invalid args `event` for command `listen`: command listen missing required key event")},
      {"plugin:event|listen", {{"event", "a b"}, {"handler", 1}},
       failed("invalid args `event` for command `listen`: an event name holds only letters, digits, `-`, `/`, `:` and `_`")},
      {"plugin:event|listen", {{"event", "e"}, {"handler", -1}},
       failed("invalid args `handler` for command `listen`: expected an integer from 0 to 4294967295")},
      {"plugin:event|unlisten", {{"event", "e"}, {"eventId", "1"}},
       failed("invalid args `eventId` for command `unlisten`: expected an integer from 0 to 4294967295")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args.dump());
    send(c.cmd, c.args);
    EXPECT_EQ(page(), std::vector<json>{c.reply});
  }
}

// While the start-up is not done, the program's commands wait and plugin commands answer at
// once; once let through, the waiting ones run in the order they came, before any later one.
TEST_F(BridgeTest, HeldCommandsRunInTheirOrderOnceLetThroughWhilePluginCommandsNeverWait) {
  std::vector<std::string> dispatched;
  BridgeOptions options{[&](commands::Invocation call) {
                          dispatched.push_back(call.name);
                          if (call.name == "no_such_command") return false;
                          call.responder.resolve(json(call.name + " " + std::get<json>(call.payload).dump()));
                          return true;
                        },
                        nullptr, "tok"};
  options.hold_commands = true;
  BridgeHost held(queue(), events(), links(), std::move(options));
  std::vector<json> answers;
  const auto send_held = [&](const std::string& cmd, json args) {
    const std::string text = json{{"call", 1}, {"cmd", cmd}, {"args", std::move(args)}, {"token", "tok"}}.dump();
    EXPECT_TRUE(held.receive(text, {}, [&](const std::string& envelope) { answers.push_back(json::parse(envelope)); }));
  };
  send_held("get_servers", json::object());
  send_held("plugin:deep-link|get_current", json::object());
  send_held("connect", {{"serverId", "a"}});
  send_held("no_such_command", json::object());
  send_held("plugin:event|listen", {{"event", "e"}, {"handler", 1}});
  queue().drain();
  EXPECT_TRUE(dispatched.empty());
  EXPECT_EQ(answers, (std::vector<json>{ok(nullptr), ok(1)}));

  held.let_commands_through();
  send_held("get_status", json::object());
  queue().drain();
  EXPECT_EQ(dispatched, (std::vector<std::string>{"get_servers", "connect", "no_such_command", "get_status"}));
  EXPECT_EQ(answers, (std::vector<json>{ok(nullptr), ok(1), ok("get_servers {}"), ok(R"(connect {"serverId":"a"})"),
                                        failed("Command no_such_command not found"), ok("get_status {}")}));
}

TEST_F(BridgeTest, StrangersAreIgnored) {
  EXPECT_FALSE(send("plugin:deep-link|get_current", json::object(), {}, "wrong"));
  EXPECT_FALSE(send("plugin:deep-link|get_current", json::object(), acl::Caller{"main", "main", false}));
  EXPECT_FALSE(send_text("not json"));
  EXPECT_FALSE(send_text(R"({"call":1,"cmd":"get_status","args":{}})"));
  EXPECT_TRUE(page().empty());
}

TEST_F(BridgeTest, MalformedMessagesWithTheTokenGetAClearError) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"token":"tok","cmd":"get_status"})", "malformed bridge message: `call` must be a non-negative integer"},
      {R"({"token":"tok","call":-1,"cmd":"x"})", "malformed bridge message: `call` must be a non-negative integer"},
      {R"({"token":"tok","call":1,"cmd":7})", "malformed bridge message: `cmd` must be a string"},
      {R"({"token":"tok","call":1,"cmd":"x","args":[]})", "malformed bridge message: `args` must be an object"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(send_text(text));
    EXPECT_EQ(page(), std::vector<json>{failed(error)});
  }
}

TEST_F(BridgeTest, EventsReachListenersInTheOrderTheyWereProduced) {
  send("plugin:event|listen", {{"event", "deep-link://new-url"}, {"target", {{"kind", "Any"}}}, {"handler", 5}});
  send("plugin:event|listen", {{"event", "deep-link://new-url"}, {"target", {{"kind", "Any"}}}, {"handler", 6}});
  send("plugin:event|emit", {{"event", "deep-link://new-url"}, {"payload", {"vorna://a"}}});
  send("plugin:event|unlisten", {{"event", "deep-link://new-url"}, {"eventId", 1}});
  send("plugin:event|emit_to", {{"target", {{"kind", "Any"}}}, {"event", "deep-link://new-url"}, {"payload", 2}});
  send("plugin:event|emit", {{"event", "other"}});
  EXPECT_EQ(page(), (std::vector<json>{ok(1), ok(2), delivered("deep-link://new-url", 1, {"vorna://a"}),
                                       delivered("deep-link://new-url", 2, {"vorna://a"}), ok(nullptr), ok(nullptr),
                                       delivered("deep-link://new-url", 2, 2), ok(nullptr), ok(nullptr)}));
}

TEST_F(BridgeTest, EmitQueuesThePageThenRunsBackendListenersAtOnce) {
  send("plugin:event|listen", {{"event", "e"}, {"handler", 1}});
  std::vector<std::string> order;
  events().listen_backend("e", [&](const json& payload) {
    order.push_back("backend " + payload.dump());
    queue().post([&] { order.push_back("after the backend listener"); });
  });
  page();
  events().emit("e", 3);
  EXPECT_EQ(order, std::vector<std::string>{"backend 3"});  // ran inside emit; the page not yet
  EXPECT_EQ(page(), std::vector<json>{delivered("e", 1, 3)});
  EXPECT_EQ(order.back(), "after the backend listener");
}

TEST_F(BridgeTest, ANewPageLoadDropsThePageListeners) {
  send("plugin:event|listen", {{"event", "e"}, {"handler", 1}});
  events().drop_page_listeners();
  events().emit("e", 1);
  send("plugin:event|listen", {{"event", "e"}, {"handler", 1}});
  events().emit("e", 2);
  // Numbers are never reused, so a stale delivery cannot reach the new page's listener.
  EXPECT_EQ(page(), (std::vector<json>{ok(1), ok(2), delivered("e", 2, 2)}));
}

TEST_F(BridgeTest, ShellOpenOpensOnlyWhatItsScopeAllows) {
  send("plugin:shell|open", {{"path", "https://example.org/a?b"}});
  send("plugin:shell|open", {{"path", "http://127.0.0.1/"}});
  send("plugin:shell|open", {{"path", "file:///etc/passwd"}});
  send("plugin:shell|open", {{"path", "mailto:a@b"}});
  send("plugin:shell|open", {{"path", "https://x"}, {"with", "firefox"}});
  open_result_ = std::unexpected(std::string("no handler"));
  send("plugin:shell|open", {{"path", "https://y"}});
  EXPECT_EQ(page(), (std::vector<json>{ok(nullptr), ok(nullptr), failed("The address file:///etc/passwd may not be opened"),
                                       failed("The address mailto:a@b may not be opened"),
                                       failed("invalid args `with` for command `open`: only the default handler opens addresses"),
                                       failed("no handler")}));
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.org/a?b", "http://127.0.0.1/", "https://y"}));
}

TEST_F(BridgeTest, GetCurrentAnswersTheRecordedLink) {
  links().record(std::vector<std::string>{"vorna", "vorna://import/https%3A%2F%2Fa"}, "vorna");
  send("plugin:deep-link|get_current");
  EXPECT_EQ(page(), std::vector<json>{ok(json::array({"vorna://import/https%3A%2F%2Fa"}))});
}

TEST(BridgeWire, ScriptLiteralsCarryAnyTextAsAsciiThatReadsBack) {
  const std::string nasty = "\"</script>\u2028\u2029\\\n'`${x}\x01é";
  const std::string literal = script_string_literal(nasty);
  EXPECT_TRUE(std::ranges::all_of(literal, [](char c) { return c >= 0x20 && c < 0x7f; })) << literal;
  EXPECT_EQ(json::parse(literal).get<std::string>(), nasty);
  // Invalid UTF-8 in a command's message never stops the reply.
  const std::string envelope = reply_envelope(std::unexpected(std::string("a\xff")));
  EXPECT_EQ(json::parse(envelope), (json{{"ok", false}, {"error", "a\xef\xbf\xbd"}}));
}

TEST(DeepLinks, RecordOneLinkOfOurSchemeKeepingItsEscapes) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> recorded;
  };
  const std::vector<Case> cases{
      {{"vorna", "vorna://import/https%3a%2f%2fexample.org%2Fsub"}, "vorna://import/https%3a%2f%2fexample.org%2Fsub"},
      {{"vorna", "VORNA://import/x"}, "vorna://import/x"},
      {{"vorna", "  vorna://a\tb\n "}, "vorna://ab"},
      {{"vorna", "https://example.org"}, std::nullopt},
      {{"vorna", "vornax://a"}, std::nullopt},
      {{"vorna", "not a link"}, std::nullopt},
      {{"vorna", "1vorna://a"}, std::nullopt},
      {{"vorna"}, std::nullopt},
      {{"vorna", "vorna://a", "vorna://b"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    DeepLinks links;
    EXPECT_EQ(links.record(c.args, "vorna"), c.recorded);
    EXPECT_EQ(links.current(), c.recorded ? json::array({*c.recorded}) : json());
  }
  DeepLinks links;
  links.record(std::vector<std::string>{"v", "vorna://first"}, "vorna");
  links.record(std::vector<std::string>{"v", "vorna://second"}, "vorna");
  EXPECT_EQ(links.current(), json::array({"vorna://second"}));  // replaced, never appended
}

TEST(CommandLine, TakesTheAutomationFlagOutBeforeAnythingReadsIt) {
  std::vector<std::string> words{"vorna", "--automation", "vorna://x"};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  const CommandLine line = read_command_line(argv);
  EXPECT_TRUE(line.automation);
  EXPECT_EQ(line.args, (std::vector<std::string>{"vorna", "vorna://x"}));
  std::vector<char*> plain{words[0].data(), words[2].data()};
  EXPECT_FALSE(read_command_line(plain).automation);
}

}  // namespace
}  // namespace vorna::shell
