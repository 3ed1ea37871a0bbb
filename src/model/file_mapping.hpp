#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <string_view>

namespace vorna::model {

// The first `size` bytes of a file, mapped, unmapped when dropped. Its pages are made in one
// go (MAP_POPULATE): touching them one by one would take a fault for every 4 KiB. Header
// only, so that the web process's page extension shares it without the model library.
class FileMapping {
 public:
  enum class Access { read, write };

  FileMapping(int fd, std::size_t size, Access access)
      : size_(size),
        data_(size == 0 ? MAP_FAILED
                        : ::mmap(nullptr, size, access == Access::read ? PROT_READ : PROT_READ | PROT_WRITE,
                                 (access == Access::read ? MAP_PRIVATE : MAP_SHARED) | MAP_POPULATE, fd, 0)) {}
  ~FileMapping() {
    if (valid()) ::munmap(data_, size_);
  }
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  bool valid() const { return data_ != MAP_FAILED; }
  char* data() const { return static_cast<char*>(data_); }
  std::string_view bytes() const { return {data(), size_}; }

 private:
  std::size_t size_;
  void* data_;
};

}  // namespace vorna::model
