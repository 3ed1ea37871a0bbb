#include "model/state_saver.hpp"

#include <exception>
#include <future>

#include "log/log.hpp"

namespace vorna::model {

namespace {

StateSaver::Write or_file_save(StateSaver::Write write) {
  if (write) return write;
  return [](StateFile& file, std::string_view text) { file.save_text(text); };
}

}  // namespace

StateSaver::StateSaver(StateFile file, Write write)
    : file_(std::move(file)), write_(or_file_save(std::move(write))), thread_([this] { run(); }) {}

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
    try {
      write_(file_, text);
    } catch (const std::exception& e) {
      log::target("vorna::model::state_file")->error("Failed to save state: {}", e.what());
    } catch (...) {
      log::target("vorna::model::state_file")->error("Failed to save state");
    }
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

}  // namespace vorna::model
