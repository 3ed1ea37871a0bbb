// A program that runs `/bin/sleep` under the core supervisor and obeys its standard input, for
// the tests of what the supervisor puts back when the program dies:
//   restore_probe <supervisor>
// It prints the supervisor's pid, then for each line: "hand <file>" hands over the restore
// whose frame the file holds, "none" hands over that there is none, "stop" stops the sleep as
// a disconnect does; each is answered "done". Otherwise it waits to be killed.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "runtime/process.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  namespace rt = vorna::runtime;
  rt::Runtime runtime;
  auto context = runtime.context();
  auto child = context.launcher->spawn(
      context.executor, rt::LaunchSpec{"/bin/sleep", {"1000"}, rt::Output::discard, rt::Output::discard,
                                       rt::Supervision{argv[1], std::chrono::seconds(2)}});
  if (!child) return 1;
  std::printf("%d\n", child->pid());
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line.starts_with("hand ")) {
      std::ifstream in(line.substr(5), std::ios::binary);
      rt::supervisor::FrameReader frames;
      frames.feed(std::string(std::istreambuf_iterator<char>(in), {}));
      auto payload = frames.next();
      auto restore = payload ? rt::supervisor::read_restore(*payload) : std::nullopt;
      if (!restore || !child->supervisor_line()->send(*restore)) return 2;
    } else if (line == "none") {
      if (!child->supervisor_line()->send(std::nullopt)) return 2;
    } else if (line == "stop") {
      runtime.block_on(child->terminate(std::chrono::seconds(2)));
    }
    std::printf("done\n");
    std::fflush(stdout);
  }
  for (;;) ::pause();
}
