#pragma once

// A real HTTP(S) server of the test's own (http_server.py) on 127.0.0.1 at an ephemeral port.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "temp_folder.hpp"

namespace vorna::proxy::subscription::testing {

struct Route {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};  // raw bytes, sent in order
  std::string body{};
  double stall_before = 0;  // seconds before anything is sent
  double stall_after = 0;   // seconds after the headers and `partial` body bytes
  std::optional<std::size_t> partial{};
  std::filesystem::path hold_until{};  // when set, the reply waits until this file exists
};

struct TlsFiles {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

// A subscription body of two share links, as the download tests serve it.
inline constexpr std::string_view two_links =
    "vless://5f1c8f3e-3a4b-4c2d-9e8f-0a1b2c3d4e5f@one.example:443?security=tls#One\n"
    "trojan://secret@two.example:8443#Two\n";

// A fresh folder under the system's temporary folder, removed with its contents at the end.
using TempDir = vorna::testing::TempFolder;

// Runs a program (searched on PATH) and waits; true when it exited with 0.
bool run_program(const std::vector<std::string>& argv);

// A self-signed certificate for 127.0.0.1 made with openssl in `folder`.
TlsFiles make_self_signed_certificate(const std::filesystem::path& folder);

class TestHttpServer {
 public:
  explicit TestHttpServer(std::map<std::string, Route> routes, std::optional<TlsFiles> tls = std::nullopt);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path) const;
  // The raw heads of the requests received so far, oldest first.
  std::vector<std::string> requests() const;

 private:
  TempDir dir_;
  bool tls_ = false;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A loopback port on which nothing listens (bound once, then closed).
int unused_port();

// The lines of one request head, without the request line.
std::vector<std::string> header_lines(const std::string& head);

}  // namespace vorna::proxy::subscription::testing
