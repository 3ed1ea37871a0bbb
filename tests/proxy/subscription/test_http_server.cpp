#include "test_http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "loopback.hpp"

extern char** environ;

namespace vorna::proxy::subscription::testing {
namespace {

std::string to_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Starts a program with its standard output on `stdout_fd` (-1: /dev/null) and its chatter
// on standard error discarded when `quiet`.
pid_t spawn(const std::vector<std::string>& argv, int stdout_fd, bool quiet) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// The interpreter behind "python3": a version-manager shim on PATH costs a second per start.
const std::string& python_interpreter() {
  static const std::string path = [] {
    int fds[2];
    if (pipe(fds) != 0) return std::string("python3");
    pid_t pid = spawn({"python3", "-c", "import sys; print(sys.executable)"}, fds[1], false);
    close(fds[1]);
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out.empty() ? std::string("python3") : out;
  }();
  return path;
}

}  // namespace


bool run_program(const std::vector<std::string>& argv) {
  pid_t pid = spawn(argv, -1, true);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TlsFiles make_self_signed_certificate(const std::filesystem::path& folder) {
  TlsFiles files{folder / "cert.pem", folder / "key.pem"};
  bool made = run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                           "-keyout", files.key.string(), "-out", files.certificate.string()});
  if (!made) throw std::runtime_error("openssl could not make a certificate");
  return files;
}

TestHttpServer::TestHttpServer(std::map<std::string, Route> routes, std::optional<TlsFiles> tls) : tls_(tls.has_value()) {
  nlohmann::json table = nlohmann::json::object();
  for (const auto& [path, route] : routes) {
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : route.headers) headers.push_back({name, to_hex(value)});
    nlohmann::json entry = {{"status", route.status}, {"headers", headers}, {"body_hex", to_hex(route.body)},
                            {"stall_before", route.stall_before}, {"stall_after", route.stall_after}};
    if (route.partial) entry["partial"] = *route.partial;
    if (!route.hold_until.empty()) entry["hold_until"] = route.hold_until.string();
    table[path] = entry;
  }
  auto routes_file = dir_.path() / "routes.json";
  std::ofstream(routes_file) << table.dump();

  std::vector<std::string> argv{python_interpreter(), VORNA_SOURCE_DIR "/tests/proxy/subscription/http_server.py",
                                routes_file.string(), (dir_.path() / "requests.log").string()};
  if (tls) {
    argv.push_back(tls->certificate.string());
    argv.push_back(tls->key.string());
  }
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = spawn(argv, pipe_fds[1], false);
  close(pipe_fds[1]);

  std::string line;
  pollfd waiting{pipe_fds[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos) {
    if (poll(&waiting, 1, 10'000) <= 0) break;
    char buffer[64];
    ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the test HTTP server did not start");
}

TestHttpServer::~TestHttpServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::string TestHttpServer::url(std::string_view path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + std::string(path);
}

std::vector<std::string> TestHttpServer::requests() const {
  std::ifstream in(dir_.path() / "requests.log", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  std::vector<std::string> heads;
  constexpr std::string_view separator = "\r\n--- end of request ---\r\n";
  std::size_t start = 0;
  for (std::size_t at = all.find(separator); at != std::string::npos; at = all.find(separator, start)) {
    heads.push_back(all.substr(start, at - start));
    start = at + separator.size();
  }
  return heads;
}

int unused_port() { return vorna::testing::free_loopback_port(); }

std::vector<std::string> header_lines(const std::string& head) {
  std::vector<std::string> lines;
  std::size_t start = head.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    std::size_t end = head.find("\r\n", start);
    lines.push_back(head.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end;
  }
  return lines;
}

}  // namespace vorna::proxy::subscription::testing
