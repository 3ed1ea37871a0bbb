#include "lib/bridge.hpp"

#include <memory>
#include <mutex>
#include <optional>

#include "lib/bridge_message.hpp"
#include "lib/plugins.hpp"
#include "lib/reply_file.hpp"
#include "log/log.hpp"

namespace vorna::shell {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

const auto& logger() {
  static const auto bridge = log::target("vorna::shell::bridge");
  return bridge;
}

// One call of the program's own commands. handle_invoke may answer inside the dispatch (a
// window-thread command, or a task that is quicker than the dispatch's return) or leave an
// unknown name unanswered, in which case its Responder, destroyed unanswered, offers the
// "ended without an answer" text. Answers that come during the dispatch are held until it has
// returned, so an unknown name is answered "not found" and nothing else.
struct PendingCall {
  std::mutex mutex;
  bool dispatching = true;
  std::optional<commands::TextAnswer> early;
  commands::Responder responder;
};

void pass_on(commands::Responder& responder, commands::TextAnswer answer) {
  if (answer)
    responder.resolve_text(std::move(*answer));
  else
    responder.reject(std::move(answer.error()));
}

}  // namespace

BridgeHost::BridgeHost(WindowQueue& queue, EventHub& events, DeepLinks& links, BridgeOptions options,
                       const acl::ResolvedTable& table)
    : queue_(queue), events_(events), links_(links), options_(std::move(options)), table_(table) {}

bool BridgeHost::receive(std::string_view text, const acl::Caller& caller, Reply reply) {
  if (!caller.local || options_.token.empty() || read_message_token(text) != options_.token) {
    logger()->debug("ignored a bridge message from a page or frame that is not ours");
    return false;
  }
  dispatch(read_bridge_message(text), caller, std::move(reply));
  return true;
}

void BridgeHost::receive_file(model::UniqueFd file, const acl::Caller& caller, Reply reply) {
  if (!caller.local || options_.token.empty()) {
    reply({});
    return;
  }
  if (auto refusal = call_file_refusal(file.get())) {
    if (refusal->empty())
      reply({});
    else
      responder_for(std::move(reply), false).reject(std::move(*refusal));
    return;
  }
  reader_.read(std::move(file), [this, caller, reply = std::move(reply)](std::expected<BridgeMessage, std::string> read) {
    // The message (its argument may be hundreds of megabytes) moves on, never copied.
    auto message = std::make_shared<std::expected<BridgeMessage, std::string>>(std::move(read));
    queue_.post([this, caller, reply, message] {
      if (!*message || (*message)->token != options_.token) {
        logger()->debug("ignored a large call without the shell's token");
        reply({});
        return;
      }
      dispatch(std::move(*message), caller, reply);
    });
  });
}

void BridgeHost::dispatch(std::expected<BridgeMessage, std::string> message, const acl::Caller& caller, Reply reply) {
  commands::Responder responder = responder_for(std::move(reply), message && message->take);
  if (!message) {
    responder.reject(message.error());
    return;
  }
  if (message->cmd.starts_with(plugin_prefix))
    run_plugin(message->cmd, message->args, caller, std::move(responder));
  else if (options_.hold_commands)
    held_.push_back({std::move(message->cmd), std::move(message->args), std::move(responder)});
  else
    run_command(std::move(message->cmd), std::move(message->args), std::move(responder));
}

void BridgeHost::let_commands_through() {
  options_.hold_commands = false;
  // One at a time from the front: a command that runs on this thread may itself lead to a
  // message, which no longer waits.
  while (!held_.empty()) {
    HeldCommand call = std::move(held_.front());
    held_.pop_front();
    run_command(std::move(call.name), std::move(call.args), std::move(call.responder));
  }
}

commands::Responder BridgeHost::responder_for(Reply reply, bool by_token) {
  // Every answer, from whichever thread, reaches the page through the window queue. The
  // envelope is made where the answer is given; only plain text crosses to the window thread,
  // where a large result is put aside for the page to take.
  return commands::Responder::with_text_sink([this, by_token, reply = std::move(reply)](commands::TextAnswer answer) {
    if (by_token && answer && answer->size() >= large_reply_bytes) {
      // The file is made here, on the answering thread: the window thread only files it.
      auto token = ReplyStore::new_token();
      auto file = token ? sealed_reply_file(*answer) : std::unexpected(std::string("no random token"));
      if (file) {
        queue_.post([this, reply, token = std::move(*token), file = std::make_shared<model::UniqueFd>(std::move(*file))] {
          large_.put(token, std::move(*file));
          reply(take_envelope(token));
        });
        return;
      }
      // The slow road still works.
      logger()->error("A large result goes inside its reply: {}", file.error());
    }
    queue_.post([reply, envelope = reply_envelope(std::move(answer))] { reply(envelope); });
  });
}

void BridgeHost::call_plugin(const std::string& name, const nlohmann::json& args, const acl::Caller& caller,
                             Reply reply) {
  run_plugin(name, args, caller, responder_for(std::move(reply), false));
}

void BridgeHost::run_plugin(const std::string& name, const nlohmann::json& args, const acl::Caller& caller,
                            commands::Responder responder) {
  auto entries = acl::check(table_, name, caller);
  if (!entries) {
    responder.reject(entries.error());
    return;
  }
  responder.answer(run_plugin_command({name, args, *entries, table_, events_, links_, options_.open_url}));
}

void BridgeHost::run_command(std::string name, nlohmann::json args, commands::Responder responder) {
  auto pending = std::make_shared<PendingCall>();
  pending->responder = std::move(responder);
  commands::Invocation call{name, std::move(args),
                            commands::Responder::with_text_sink([pending](commands::TextAnswer answer) {
                              std::unique_lock lock(pending->mutex);
                              if (pending->dispatching) {
                                if (!pending->early) pending->early = std::move(answer);
                                return;
                              }
                              lock.unlock();
                              pass_on(pending->responder, std::move(answer));
                            })};
  const bool known = options_.invoke && options_.invoke(std::move(call));
  std::optional<commands::TextAnswer> early;
  {
    std::lock_guard lock(pending->mutex);
    pending->dispatching = false;
    early = std::move(pending->early);
  }
  if (!known)
    pending->responder.reject("Command " + name + " not found");
  else if (early)
    pass_on(pending->responder, std::move(*early));
}

}  // namespace vorna::shell
