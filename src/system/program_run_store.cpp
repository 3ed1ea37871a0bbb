#include "system/program_run_store.hpp"

#include "platform/plain_run.hpp"

namespace vorna::system {

std::optional<runtime::supervisor::ProgramRun> program_run(const std::filesystem::path& program,
                                                           std::vector<std::string> args, bool required) {
  auto path = platform::resolve_program(program);
  if (!path) return std::nullopt;
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return runtime::supervisor::ProgramRun{path->string(), std::move(argv), required};
}

}  // namespace vorna::system
