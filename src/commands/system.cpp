#include "commands/system.hpp"

#include "model/device_info.hpp"
#include "system/admin.hpp"
#include "system/open_url.hpp"

namespace vorna::commands::system_commands {
namespace {

// The sing-box the core lookup finds, if any: TUN mode runs it, so its rights are what count.
runtime::Task<std::optional<std::filesystem::path>> find_singbox(AppContext& ctx) {
  auto found = co_await ctx.core_manager.find_core_binary(model::CoreType::SingBox);
  if (!found) co_return std::nullopt;
  co_return *found;
}

}  // namespace

Result get_device_info(WindowCall) { return record_result(model::collect_device_info()); }

runtime::Task<Result> is_admin(TaskCall call) {
  auto singbox = co_await find_singbox(call.ctx());
  co_return boolean_result(system::is_admin(singbox));
}

Result open_url(WindowCall call) {
  auto opened = system::open_url(call.args.text("url"));
  if (!opened) return failure(opened.error());
  return null_result();
}

runtime::Task<Result> restart_as_admin(TaskCall call) {
  auto singbox = co_await find_singbox(call.ctx());
  co_return failure(system::restart_as_admin_message(singbox));
}

}  // namespace vorna::commands::system_commands
