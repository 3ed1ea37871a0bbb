#pragma once

// How many descriptors this process holds, and the most it held while a sampler lived.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace vorna::testing {

inline std::size_t open_descriptors() {
  std::size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++count;
  return count;
}

// Counts the open descriptors every few hundred microseconds while it lives.
class DescriptorSampler {
 public:
  DescriptorSampler() : highest_(open_descriptors()) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        auto now = open_descriptors();
        if (now > highest_.load()) highest_.store(now);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  DescriptorSampler(const DescriptorSampler&) = delete;
  DescriptorSampler& operator=(const DescriptorSampler&) = delete;
  ~DescriptorSampler() {
    stop_.store(true);
    thread_.join();
  }
  std::size_t highest() const { return highest_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> highest_;
  std::thread thread_;
};

}  // namespace vorna::testing
