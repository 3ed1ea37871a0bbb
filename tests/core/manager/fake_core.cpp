// A stand-in for a proxy core, driven by its configuration file.
//
//   fake_core -config <file>            (as Xray-core is started)
//   fake_core run -c <file>             (as sing-box is started)
//
// The configuration's member "fake" (or the first outbound's) says what to do, in this order:
//   "args_file": path   write the arguments, one a line
//   "pid_file": path    append the pid, one a line
//   "ignore_sigterm"    keep running on SIGTERM
//   "sigterm_file": path  keep running on SIGTERM, and create that file when one comes
//   "sigterm_stops_program"  with "sigterm_file": first stop (SIGSTOP) the program whose
//                       supervisor runs this core, its grandparent, at that very moment
//   "stdout"/"stderr"   chunks written as they are: a text, or {"hex": "ff0a"} for raw bytes
//   "repeat_stdout"     {"count": n, "prefix": "line "}: n lines "line 1" .. "line n"
//   "long_line"         n: n bytes 'x' with no line feed, then "\nend\n" (standard output)
//   "listen_port"       listen on 127.0.0.1 at that port after "listen_delay_ms"
//   "exit_after_ms"     then end with "exit_code" (default 0) or raise "signal"
//   "exit_on_file"      or end with "exit_code" once that file exists
// without "exit_after_ms" it runs until it is killed.

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Where a SIGTERM is marked, and the program it stops first (0: none); set once, before the
// handler is installed.
std::string sigterm_mark;
pid_t sigterm_stops = 0;

void mark_sigterm(int) {
  if (sigterm_stops > 0) ::kill(sigterm_stops, SIGSTOP);
  const int fd = ::open(sigterm_mark.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

// The parent of process `pid`, from its /proc stat line (the field after the state, which
// follows the name's closing parenthesis); 0 when it cannot be read.
pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const auto name_end = line.rfind(')');
  if (name_end == std::string::npos) return 0;
  char state = 0;
  int parent = 0;
  if (std::sscanf(line.c_str() + name_end + 1, " %c %d", &state, &parent) != 2) return 0;
  return parent;
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

void write_chunks(int fd, const json& chunks) {
  for (const auto& chunk : chunks) write_all(fd, chunk.is_string() ? chunk.get<std::string>() : from_hex(chunk.at("hex")));
}

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int listen_on(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
    std::perror("fake_core: listen");
    std::exit(98);
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);

  std::string config_path;
  if (args.size() == 2 && args[0] == "-config") config_path = args[1];
  if (args.size() == 3 && args[0] == "run" && args[1] == "-c") config_path = args[2];
  if (config_path.empty()) {
    std::fprintf(stderr, "fake_core: unexpected arguments\n");
    return 64;
  }
  std::ifstream in(config_path);
  auto config = json::parse(in, nullptr, false);
  // A custom server's document reaches the file only through the program's merge, which keeps
  // of an outbound only the members sing-box knows: there the orders ride in an outbound's
  // "headers", which the merge keeps whole.
  const json* orders = nullptr;
  if (!config.is_discarded() && config.contains("fake")) {
    orders = &config["fake"];
  } else if (!config.is_discarded() && config.contains("outbounds") && config["outbounds"].is_array()) {
    for (const auto& outbound : config["outbounds"]) {
      if (outbound.is_object() && outbound.contains("headers") && outbound["headers"].is_object() &&
          outbound["headers"].contains("fake")) {
        orders = &outbound["headers"]["fake"];
        break;
      }
    }
  }
  if (!orders) {
    std::fprintf(stderr, "fake_core: no fake member in %s\n", config_path.c_str());
    return 23;
  }
  const json& fake = *orders;

  if (fake.contains("args_file")) {
    std::ofstream out(fake["args_file"].get<std::string>());
    for (const auto& arg : args) out << arg << '\n';
  }
  if (fake.contains("pid_file")) std::ofstream(fake["pid_file"].get<std::string>(), std::ios::app) << ::getpid() << '\n';
  if (fake.value("ignore_sigterm", false)) std::signal(SIGTERM, SIG_IGN);
  if (fake.contains("sigterm_file")) {
    sigterm_mark = fake["sigterm_file"].get<std::string>();
    if (fake.value("sigterm_stops_program", false)) sigterm_stops = parent_of(::getppid());
    std::signal(SIGTERM, mark_sigterm);
  }

  if (fake.contains("stdout")) write_chunks(1, fake["stdout"]);
  if (fake.contains("stderr")) write_chunks(2, fake["stderr"]);
  if (fake.contains("repeat_stdout")) {
    const auto& repeat = fake["repeat_stdout"];
    auto prefix = repeat.value("prefix", std::string("line "));
    std::string block;
    for (int i = 1; i <= repeat.at("count").get<int>(); ++i) block += prefix + std::to_string(i) + "\n";
    write_all(1, block);
  }

  if (fake.contains("long_line")) write_all(1, std::string(fake["long_line"].get<std::size_t>(), 'x') + "\nend\n");

  int listener = -1;
  if (fake.contains("listen_port")) {
    sleep_ms(fake.value("listen_delay_ms", 0L));
    listener = listen_on(fake["listen_port"].get<int>());
  }
  if (fake.contains("exit_on_file")) {
    auto path = fake["exit_on_file"].get<std::string>();
    while (::access(path.c_str(), F_OK) != 0) sleep_ms(5);
    return fake.value("exit_code", 0);
  }
  if (fake.contains("exit_after_ms")) {
    sleep_ms(fake["exit_after_ms"].get<long>());
    if (fake.contains("signal")) {
      std::signal(fake["signal"].get<int>(), SIG_DFL);
      ::raise(fake["signal"].get<int>());
    }
    return fake.value("exit_code", 0);
  }
  for (;;) ::pause();
  (void)listener;
}
