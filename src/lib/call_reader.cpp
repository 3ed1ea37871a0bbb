#include "lib/call_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <new>

#include "lib/page_extension/file_mapping.hpp"
#include "lib/page_extension/protocol.hpp"
#include "log/log.hpp"

namespace vorna::shell {
namespace {

const auto& logger() {
  static const auto value = log::target("vorna::shell::bridge");
  return value;
}

std::optional<std::size_t> sealed_size(int fd) {
  struct stat status {};
  const int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & reply_file_seals) != reply_file_seals || fstat(fd, &status) != 0) return std::nullopt;
  return static_cast<std::size_t>(status.st_size);
}

}  // namespace

std::optional<std::string> call_file_refusal(int fd) {
  const auto size = sealed_size(fd);
  if (!size) return std::string();
  if (*size > max_call_file_bytes)
    return "The call is too large: " + std::to_string((*size + (std::size_t{1} << 20) - 1) >> 20) + " MiB, at most " +
           std::to_string(max_call_file_bytes >> 20) + " MiB";
  return std::nullopt;
}

std::expected<BridgeMessage, std::string> read_call_file(int fd) {
  const auto size = sealed_size(fd);
  if (!size || *size > max_call_file_bytes) return std::unexpected(std::string("malformed bridge message: no call file"));
  if (*size == 0) return read_bridge_message({});
  const FileMapping mapping(fd, *size);
  if (!mapping.valid()) return std::unexpected(std::string("malformed bridge message: the call file cannot be mapped"));
  try {
    return read_bridge_message(mapping.bytes());
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("malformed bridge message: out of memory"));
  }
}

CallReader::CallReader() : thread_([this] { run(); }) {}

CallReader::~CallReader() {
  {
    std::scoped_lock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void CallReader::read(model::UniqueFd file, Done done) {
  {
    std::scoped_lock lock(mutex_);
    jobs_.push_back(Job{std::move(file), std::move(done)});
  }
  wake_.notify_one();
}

void CallReader::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job.done(read_call_file(job.file.get()));
    } catch (const std::exception& error) {
      // Only `done` can throw here (it posts to the window thread): the call stays unanswered
      // until its page goes.
      logger()->error("A large call was lost: {}", error.what());
    }
  }
}

}  // namespace vorna::shell
