#include "model/state_saver.hpp"

#include <exception>
#include <future>

#include "log/log.hpp"

namespace vorna::model {

namespace {

StateSaver::Write or_file_save(StateSaver::Write write) {
  if (write) return write;
  return [](StateFile& file, std::string_view text) { return file.save_text(text); };
}

auto logger() { return log::target("vorna::model::state_file"); }

}  // namespace

StateSaver::StateSaver(StateFile file, Write write, Watch watch)
    : file_(std::move(file)), write_(or_file_save(std::move(write))), watch_(std::move(watch)), thread_([this] { run(); }) {}

StateSaver::~StateSaver() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

StateSaver::Ticket StateSaver::save(std::string text) {
  Ticket ticket;
  {
    std::lock_guard lock(mutex_);
    pending_ = std::move(text);
    ticket = ++handed_over_;
  }
  wake_.notify_all();
  return ticket;
}

StateSaver::Ticket StateSaver::last_ticket() {
  std::lock_guard lock(mutex_);
  return handed_over_;
}

void StateSaver::when_written(Ticket ticket, Done done) {
  {
    std::lock_guard lock(mutex_);
    if (ticket > written_) {
      waiting_.emplace_back(ticket, std::move(done));
      return;
    }
  }
  done();
}

void StateSaver::wait(Ticket ticket) {
  std::promise<void> written;
  auto future = written.get_future();
  when_written(ticket, [&written] { written.set_value(); });
  future.wait();
}

void StateSaver::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_.has_value() || stopping_; });
    if (!pending_) return;  // stopping, and nothing left to write
    std::string text = std::move(*pending_);
    pending_.reset();
    const Ticket ticket = handed_over_;
    lock.unlock();
    std::expected<void, std::string> outcome;
    try {
      outcome = write_(file_, text);
    } catch (const std::exception& e) {
      logger()->error("Failed to save state: {}", e.what());
      outcome = std::unexpected(std::string(e.what()));
    } catch (...) {
      logger()->error("Failed to save state");
      outcome = std::unexpected(std::string("an unknown error"));
    }
    report(outcome);
    text = {};  // freed here, before the waiters resume
    std::vector<Done> ready;
    lock.lock();
    written_ = ticket;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->first <= ticket) {
        ready.push_back(std::move(it->second));
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
    lock.unlock();
    for (Done& done : ready) done();
    lock.lock();
  }
}

void StateSaver::report(const std::expected<void, std::string>& outcome) {
  const bool failed = !outcome.has_value();
  if (failed == failing_) return;
  failing_ = failed;
  if (!watch_) return;
  try {
    watch_(failed ? std::optional<std::string>(outcome.error()) : std::nullopt);
  } catch (...) {
    logger()->error("The watcher of saves failed");
  }
}

}  // namespace vorna::model
