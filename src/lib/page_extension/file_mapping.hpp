#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <string_view>

namespace vorna::shell {

// The first `size` bytes of a file, mapped for reading, unmapped when dropped. Its pages are
// mapped in one go (MAP_POPULATE): touching them one by one would take a fault for every
// 4 KiB. Header only: the extension links none of the program's libraries.
class FileMapping {
 public:
  FileMapping(int fd, std::size_t size)
      : size_(size), data_(size == 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0)) {}
  ~FileMapping() {
    if (valid()) ::munmap(data_, size_);
  }
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  bool valid() const { return data_ != MAP_FAILED; }
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  std::size_t size_;
  void* data_;
};

}  // namespace vorna::shell
