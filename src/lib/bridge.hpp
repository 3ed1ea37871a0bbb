#pragma once

// The back end's half of the script bridge: one message from the page in, exactly one reply
// envelope out, through the window queue. Plugin commands are checked against the access
// table and answered here; every other name goes to the injected command handler.

#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/invocation.hpp"
#include "lib/acl.hpp"
#include "lib/bridge_message.hpp"
#include "lib/call_reader.hpp"
#include "lib/deep_link.hpp"
#include "lib/events.hpp"
#include "lib/reply_store.hpp"
#include "lib/window_queue.hpp"

namespace vorna::shell {

// The program's own commands (commands::handle_invoke bound to its runtime and context):
// false when no command bears the name, and the call is then left unanswered.
using InvokeHandler = std::function<bool(commands::Invocation call)>;
// Hands an http(s) address to the desktop's default handler.
using UrlOpener = std::function<std::expected<void, std::string>(const std::string& url)>;

struct BridgeOptions {
  InvokeHandler invoke;
  UrlOpener open_url;
  // The secret the shell's bridge script sends with every message; anything else is a stranger.
  std::string token;
  // The program's own commands wait until let_commands_through (the start-up is not done yet).
  bool hold_commands = false;
};

class BridgeHost {
 public:
  // Receives the reply envelope, on the window thread, exactly once per accepted message.
  using Reply = std::function<void(const std::string& envelope)>;

  BridgeHost(WindowQueue& queue, EventHub& events, DeepLinks& links, BridgeOptions options,
             const acl::ResolvedTable& table = acl::resolved_table());

  // Window thread. A message without the shell's token, or from a page that is not ours, is
  // ignored: returns false and `reply` is never called.
  bool receive(std::string_view text, const acl::Caller& caller, Reply reply);

  // Window thread. A call the page extension sent in a sealed memory file (a large argument):
  // read and parsed on the bridge's own reader thread (lib/call_reader.hpp), then taken as
  // receive takes a message, in the order the reads end. A file that cannot be read, or a
  // message without the shell's token, is answered with an empty text (no envelope); one past
  // the size limit with a rejection.
  void receive_file(model::UniqueFd file, const acl::Caller& caller, Reply reply);

  // A plugin command the shell itself makes on the caller's behalf (a link that asks for a
  // new window goes to "plugin:shell|open"): the same check and the same answer road.
  void call_plugin(const std::string& name, const nlohmann::json& args, const acl::Caller& caller, Reply reply);

  // Window thread. A result of `large_reply_bytes` or more, to a page that can take it by
  // token, is not put into its envelope: it is written into a sealed file on the thread that
  // answers (lib/reply_file.hpp), the envelope names a one-use token instead, and the web view
  // hands the file to the page extension that asks with it (take_large_reply).
  // Results not yet taken are forgotten with the page (drop_large_replies).
  std::optional<model::UniqueFd> take_large_reply(std::string_view token) { return large_.take(token); }
  void drop_large_replies() { large_.clear(); }

  // Window thread. Dispatches the program's commands that waited, in the order they arrived,
  // and every later one at once. Plugin commands never wait.
  void let_commands_through();

 private:
  // `by_token`: the page can take a large result by token.
  commands::Responder responder_for(Reply reply, bool by_token);
  // A message read with the shell's token (or the reader's error), on to its command.
  void dispatch(std::expected<BridgeMessage, std::string> message, const acl::Caller& caller, Reply reply);
  void run_plugin(const std::string& name, const nlohmann::json& args, const acl::Caller& caller,
                  commands::Responder responder);
  void run_command(std::string name, nlohmann::json args, commands::Responder responder);

  struct HeldCommand {
    std::string name;
    nlohmann::json args;
    commands::Responder responder;
  };

  WindowQueue& queue_;
  EventHub& events_;
  DeepLinks& links_;
  BridgeOptions options_;
  const acl::ResolvedTable& table_;
  ReplyStore large_;  // window thread only
  std::deque<HeldCommand> held_;  // window thread only, while options_.hold_commands
  CallReader reader_;             // last: its thread's reads end before the rest goes
};

}  // namespace vorna::shell
