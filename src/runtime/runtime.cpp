#include "runtime/runtime.hpp"

#include <algorithm>
#include <thread>

#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/steady_timer.hpp>

#include "json/side_by_side.hpp"
#include "log/log.hpp"
#include "runtime/panic_hook.hpp"
#include "runtime/process.hpp"

namespace vorna::runtime {

namespace {

std::size_t worker_count(std::size_t requested) {
  if (requested != 0) return requested;
  return std::max<std::size_t>(2, json::usable_processors());
}

}  // namespace

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options)
    : launcher_(std::make_unique<Launcher>()),
      pool_(worker_count(options.workers)),
      blocking_(std::max<std::size_t>(1, options.blocking_workers)),
      downloads_(std::max<std::size_t>(1, options.download_workers)) {
  // The pool creates its reactor (epoll, eventfd, timerfd) with its first timer or pipe.
  // Made here, where a failure may throw: later it would come with a child's first pipe,
  // which must never throw.
  boost::asio::steady_timer timer(pool_);
  boost::asio::readable_pipe pipe(pool_);
}

Runtime::~Runtime() {
  // Pending waits (a running core's readers) would keep join() waiting for ever: stop first;
  // the frames still queued are destroyed with the pools, which ends their children.
  pool_.stop();
  blocking_.stop();
  downloads_.stop();
  pool_.join();
  blocking_.join();
  downloads_.join();
}

Context Runtime::context() {
  return Context{pool_.get_executor(), blocking_.get_executor(), downloads_.get_executor(), launcher_.get()};
}

Executor Runtime::executor() { return pool_.get_executor(); }

namespace detail {

void task_failed(std::string_view what, std::exception_ptr error) noexcept {
  try {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      log::target("vorna::runtime")->error("{} failed: {}", what, e.what());
    } catch (...) {
      log::target("vorna::runtime")->error("{} failed", what);
    }
  } catch (...) {
    // The logger itself failed; the hook still runs.
  }
  run_panic_hook();
}

}  // namespace detail

}  // namespace vorna::runtime
