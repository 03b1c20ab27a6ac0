#include "PageBlocks.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tertul {

namespace {

std::atomic<std::size_t> mappedBytes{0};
std::atomic<std::size_t> mappedBlocks{0};

std::size_t SystemPageSize() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::size_t(info.dwPageSize);
#else
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? std::size_t(size) : 4096;
#endif
}

}  // namespace

std::size_t PageSize() {
  static const std::size_t size = SystemPageSize();
  return size;
}

std::size_t PageRounded(std::size_t bytes) {
  const std::size_t page = PageSize();
  return (bytes + page - 1) / page * page;
}

void* MapPages(std::size_t bytes) noexcept {
  if (bytes == 0 || bytes > std::size_t(-1) - PageSize()) return nullptr;
  const std::size_t size = PageRounded(bytes);
#ifdef _WIN32
  void* at = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!at) return nullptr;
#else
  void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
#endif
  mappedBytes += size;
  ++mappedBlocks;
  return at;
}

void UnmapPages(void* at, std::size_t bytes) noexcept {
  if (!at) return;
  const std::size_t size = PageRounded(bytes);
#ifdef _WIN32
  VirtualFree(at, 0, MEM_RELEASE);
#else
  munmap(at, size);
#endif
  mappedBytes -= size;
  --mappedBlocks;
}

PageBlock::PageBlock(std::size_t bytes) : at_(MapPages(bytes)), size_(bytes) {
  if (bytes > 0 && !at_) throw std::bad_alloc();
}

PageBlock& PageBlock::operator=(PageBlock&& other) noexcept {
  if (this != &other) {
    UnmapPages(at_, size_);
    at_ = other.at_;
    size_ = other.size_;
    other.at_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

std::size_t MappedPageBytes() noexcept { return mappedBytes; }
std::size_t MappedPageBlocks() noexcept { return mappedBlocks; }

}  // namespace tertul
