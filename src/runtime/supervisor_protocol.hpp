#pragma once

// What the launcher and the core supervisor (src/supervisor) agree on. Header only, standard
// library only: the supervisor links nothing of ours.
//
//   vorna-core-supervisor <report fd> <control fd> <grace ms> <program> [arguments...]
//
// The supervisor runs with the death signal `death_signal`, starts the program as the leader
// of a process group of its own, writes one int to <report fd> (0 once the program runs, else
// the errno of its failed exec) and closes it. It ends the whole group (SIGTERM, then SIGKILL
// after the grace) when its parent dies, on SIGTERM, SIGINT or SIGHUP, at once on
// `kill_now_signal`, and when the program ends by itself. It exits with the program's own exit
// code or dies of the program's own signal.
//
// <control fd> is its end of a stream socket whose other end the launcher keeps. On it the
// program hands over, in frames (`restore_frame`), the system-proxy settings to put back should
// the program end without doing so itself (a SIGKILL, a crash inside a library): the runs its
// own ways out would make, computed by the same code. The latest frame holds. When the death
// signal comes and the program is gone (the supervisor's parent is another process now), the
// supervisor makes those runs before it ends the group; a stop the program asks for (SIGTERM)
// makes none, since the program is there to switch the proxy itself.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::runtime::supervisor {

inline constexpr const char* executable_name = "vorna-core-supervisor";
// Not SIGTERM: the program's own stop must not look like its death.
inline constexpr int death_signal = SIGUSR2;
inline constexpr int kill_now_signal = SIGUSR1;
// The exit code when the program could not be started (its exec failed).
inline constexpr int exec_failed_code = 127;

// One run of a short program: its absolute path and its whole argument list (argv[0] first).
struct ProgramRun {
  std::string path;
  std::vector<std::string> argv;
  bool required = true;  // a failure fails the list it is in

  bool operator==(const ProgramRun&) const = default;
};

// A run whose standard output, without its trailing line feeds, must be `output`.
struct ExpectedRun {
  ProgramRun run;
  std::string output;

  bool operator==(const ExpectedRun&) const = default;
};

// How the user's own proxy settings are put back: when every check prints what it names (the
// settings in force are still ours), the runs of `restore`, in order; when one of those fails,
// those of `fallback` (the proxy switched off). Each run gets `environment` (the whole of it)
// and at most `limit_ms`.
struct ProxyRestore {
  std::vector<std::string> environment;
  std::uint32_t limit_ms = 5000;
  std::vector<ExpectedRun> checks;
  std::vector<ProgramRun> restore;
  std::vector<ProgramRun> fallback;

  bool operator==(const ProxyRestore&) const = default;
};

// Frames are "<decimal length>:<payload>". A payload is a list of netstrings
// ("<length>:<bytes>,"); the empty payload says there is nothing to put back.
inline constexpr std::size_t max_frame_bytes = 16u << 20;
inline constexpr std::size_t max_list_items = 1u << 16;

namespace wire {

inline void put(std::string& out, std::string_view word) {
  out += std::to_string(word.size());
  out += ':';
  out += word;
  out += ',';
}

inline void put_run(std::string& out, const ProgramRun& run) {
  put(out, run.required ? "1" : "0");
  put(out, run.path);
  put(out, std::to_string(run.argv.size()));
  for (const auto& word : run.argv) put(out, word);
}

// Reads what put wrote; every failure is final.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool failed() const { return failed_; }
  bool done() const { return !failed_ && text_.empty(); }

  std::optional<std::string_view> word() {
    if (failed_) return std::nullopt;
    std::size_t length = 0, at = 0;
    while (at < text_.size() && at < 10 && text_[at] >= '0' && text_[at] <= '9') {
      length = length * 10 + static_cast<std::size_t>(text_[at] - '0');
      ++at;
    }
    if (at == 0 || at >= text_.size() || text_[at] != ':' || text_.size() - at - 1 < length + 1 ||
        text_[at + 1 + length] != ',') {
      failed_ = true;
      return std::nullopt;
    }
    auto found = text_.substr(at + 1, length);
    text_.remove_prefix(at + 2 + length);
    return found;
  }

  std::optional<std::uint64_t> number(std::uint64_t max) {
    auto text = word();
    if (!text || text->empty() || text->size() > 19) return fail<std::uint64_t>();
    std::uint64_t value = 0;
    for (char c : *text) {
      if (c < '0' || c > '9') return fail<std::uint64_t>();
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > max) return fail<std::uint64_t>();
    return value;
  }

  std::optional<std::vector<std::string>> words() {
    auto count = number(max_list_items);
    if (!count) return std::nullopt;
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < *count; ++i) {
      auto item = word();
      if (!item) return std::nullopt;
      out.emplace_back(*item);
    }
    return out;
  }

  std::optional<ProgramRun> run() {
    auto required = word();
    auto path = word();
    auto argv = words();
    if (!required || !path || !argv || (*required != "1" && *required != "0") || path->empty() || argv->empty())
      return fail<ProgramRun>();
    return ProgramRun{std::string(*path), std::move(*argv), *required == "1"};
  }

  std::optional<std::vector<ProgramRun>> runs() {
    auto count = number(max_list_items);
    if (!count) return std::nullopt;
    std::vector<ProgramRun> out;
    for (std::uint64_t i = 0; i < *count; ++i) {
      auto item = run();
      if (!item) return std::nullopt;
      out.push_back(std::move(*item));
    }
    return out;
  }

 private:
  template <class T>
  std::optional<T> fail() {
    failed_ = true;
    return std::nullopt;
  }

  std::string_view text_;
  bool failed_ = false;
};

}  // namespace wire

// The frame that hands `restore` over (nothing: there is nothing to put back).
inline std::string restore_frame(const std::optional<ProxyRestore>& restore) {
  std::string payload;
  if (restore) {
    wire::put(payload, std::to_string(restore->limit_ms));
    wire::put(payload, std::to_string(restore->environment.size()));
    for (const auto& entry : restore->environment) wire::put(payload, entry);
    wire::put(payload, std::to_string(restore->checks.size()));
    for (const auto& check : restore->checks) {
      wire::put_run(payload, check.run);
      wire::put(payload, check.output);
    }
    for (const auto* list : {&restore->restore, &restore->fallback}) {
      wire::put(payload, std::to_string(list->size()));
      for (const auto& run : *list) wire::put_run(payload, run);
    }
  }
  return std::to_string(payload.size()) + ":" + payload;
}

// A frame's payload read back; nothing for one that is not what restore_frame writes.
inline std::optional<std::optional<ProxyRestore>> read_restore(std::string_view payload) {
  if (payload.empty()) return std::optional<ProxyRestore>();
  wire::Reader reader(payload);
  ProxyRestore restore;
  auto limit = reader.number(24u * 3600 * 1000);
  auto environment = reader.words();
  auto checks = reader.number(max_list_items);
  if (!limit || !environment || !checks) return std::nullopt;
  restore.limit_ms = static_cast<std::uint32_t>(*limit);
  restore.environment = std::move(*environment);
  for (std::uint64_t i = 0; i < *checks; ++i) {
    auto run = reader.run();
    auto output = reader.word();
    if (!run || !output) return std::nullopt;
    restore.checks.push_back(ExpectedRun{std::move(*run), std::string(*output)});
  }
  auto runs = reader.runs();
  auto fallback = reader.runs();
  if (!runs || !fallback || !reader.done()) return std::nullopt;
  restore.restore = std::move(*runs);
  restore.fallback = std::move(*fallback);
  return std::optional<ProxyRestore>(std::move(restore));
}

// Cuts frames out of what arrives on the control socket.
class FrameReader {
 public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }

  // The next whole frame's payload; nothing while it is incomplete. A stream that is not made
  // of frames breaks the reader for good.
  std::optional<std::string> next() {
    if (broken_) return std::nullopt;
    const auto colon = buffer_.find(':');
    if (colon == std::string::npos) {
      if (buffer_.size() > 10) broken_ = true;
      return std::nullopt;
    }
    std::size_t length = 0;
    for (std::size_t i = 0; i < colon; ++i) {
      const char c = buffer_[i];
      if (c < '0' || c > '9' || colon > 10) {
        broken_ = true;
        return std::nullopt;
      }
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    if (colon == 0 || length > max_frame_bytes) {
      broken_ = true;
      return std::nullopt;
    }
    if (buffer_.size() - colon - 1 < length) return std::nullopt;
    std::string payload = buffer_.substr(colon + 1, length);
    buffer_.erase(0, colon + 1 + length);
    return payload;
  }

  bool broken() const { return broken_; }

 private:
  std::string buffer_;
  bool broken_ = false;
};

}  // namespace vorna::runtime::supervisor
