#include "PageBlocks.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tertul {

namespace {

// Blocks freed since the last ReleaseFreedPages, kept for reuse: a window
// that fills up right after another one closed (or a transcript cleared and
// filled again) takes pages that are resident already instead of having
// fresh ones zeroed by the system. Only blocks up to kPooledBlock bytes and
// at most kPooledBytes in all are kept.
constexpr std::size_t kPooledBlock = 1024 * 1024;
constexpr std::size_t kPooledBytes = 32 * 1024 * 1024;

struct Pages {
  std::mutex lock;
  std::size_t mappedBytes = 0;  // handed out by MapPages, not yet unmapped
  std::size_t mappedBlocks = 0;
  std::size_t pooledBytes = 0;
  std::vector<std::pair<std::size_t, void*>> pooled;  // size, address
};

Pages& State() {
  static Pages* pages = new Pages;  // never destroyed: blocks may be freed during exit
  return *pages;
}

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

void* SystemMap(std::size_t size, bool prefault) {
#ifdef _WIN32
  (void)prefault;
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
  if (prefault) flags |= MAP_POPULATE;
#else
  (void)prefault;
#endif
  void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
  return at == MAP_FAILED ? nullptr : at;
#endif
}

void SystemUnmap(void* at, std::size_t size) {
#ifdef _WIN32
  (void)size;
  VirtualFree(at, 0, MEM_RELEASE);
#else
  munmap(at, size);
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

void* MapPages(std::size_t bytes, bool prefault) noexcept {
  if (bytes == 0 || bytes > std::size_t(-1) - PageSize()) return nullptr;
  const std::size_t size = PageRounded(bytes);
  Pages& p = State();
  void* at = nullptr;
  {
    const std::lock_guard<std::mutex> hold(p.lock);
    const auto it = std::find_if(p.pooled.rbegin(), p.pooled.rend(), [size](const auto& b) { return b.first == size; });
    if (it != p.pooled.rend()) {
      at = it->second;
      p.pooledBytes -= size;
      p.pooled.erase(std::next(it).base());
    }
  }
  if (!at) at = SystemMap(size, prefault);
  if (!at) return nullptr;
  const std::lock_guard<std::mutex> hold(p.lock);
  p.mappedBytes += size;
  ++p.mappedBlocks;
  return at;
}

void UnmapPages(void* at, std::size_t bytes) noexcept {
  if (!at) return;
  const std::size_t size = PageRounded(bytes);
  Pages& p = State();
  {
    const std::lock_guard<std::mutex> hold(p.lock);
    p.mappedBytes -= size;
    --p.mappedBlocks;
    if (size <= kPooledBlock && p.pooledBytes + size <= kPooledBytes) {
      try {
        p.pooled.emplace_back(size, at);
        p.pooledBytes += size;
        return;
      } catch (const std::bad_alloc&) {
        // No room to remember it: it goes back at once.
      }
    }
  }
  SystemUnmap(at, size);
}

void ReleaseFreedPages() noexcept {
  Pages& p = State();
  std::vector<std::pair<std::size_t, void*>> freed;
  {
    const std::lock_guard<std::mutex> hold(p.lock);
    freed.swap(p.pooled);
    p.pooledBytes = 0;
  }
  for (const auto& [size, at] : freed) SystemUnmap(at, size);
}

std::size_t MappedPageBytes() noexcept {
  Pages& p = State();
  const std::lock_guard<std::mutex> hold(p.lock);
  return p.mappedBytes;
}

std::size_t MappedPageBlocks() noexcept {
  Pages& p = State();
  const std::lock_guard<std::mutex> hold(p.lock);
  return p.mappedBlocks;
}

std::size_t PooledPageBytes() noexcept {
  Pages& p = State();
  const std::lock_guard<std::mutex> hold(p.lock);
  return p.pooledBytes;
}

PageBlock::PageBlock(std::size_t bytes, bool prefault) : at_(MapPages(bytes, prefault)), size_(bytes) {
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

}  // namespace tertul
