#pragma once
// Memory for a window's bulk data (transcript lines, member lists) taken
// from the system in whole pages and handed back to it as soon as it is
// freed: mmap/munmap on Unix, VirtualAlloc/VirtualFree on Windows.
//
// The malloc heap is where Qt keeps its long-lived caches (fonts, glyphs,
// shaping). Data that a window holds for an evening and drops when it closes
// would otherwise lie in the same heap between those caches, and the pages
// freed around them would stay with the process. Kept in pages of its own,
// it goes back to the system whole, and the heap stays small.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace tertul {

// The system's page size (the granularity of MapPages).
std::size_t PageSize();
// bytes rounded up to whole pages.
std::size_t PageRounded(std::size_t bytes);

// At least bytes of memory in whole pages, aligned to a page; nullptr when
// the system refuses or bytes is 0. UnmapPages takes the same bytes. The
// contents are unspecified (a reused block keeps what it held). With
// prefault fresh pages are made resident at once, in one call instead of one
// fault per page as they are first written: for memory that is about to be
// filled (Linux only; elsewhere the pages come on first use).
void* MapPages(std::size_t bytes, bool prefault = false) noexcept;
// Blocks of up to 1 MiB are not unmapped at once but kept, up to 32 MiB in
// all, for the next MapPages of the same size, until ReleaseFreedPages hands
// them all back to the system (ReleaseFreedMemory calls it).
void UnmapPages(void* at, std::size_t bytes) noexcept;
void ReleaseFreedPages() noexcept;

// Bytes currently handed out by MapPages and the number of those blocks, and
// the bytes kept for reuse (for tests and measurements).
std::size_t MappedPageBytes() noexcept;
std::size_t MappedPageBlocks() noexcept;
std::size_t PooledPageBytes() noexcept;

// One block of whole pages, owned: mapped when made, unmapped when
// destroyed. Throws std::bad_alloc when the system refuses.
class PageBlock {
 public:
  PageBlock() = default;
  explicit PageBlock(std::size_t bytes, bool prefault = false);
  PageBlock(PageBlock&& other) noexcept : at_(other.at_), size_(other.size_) { other.at_ = nullptr, other.size_ = 0; }
  PageBlock& operator=(PageBlock&& other) noexcept;
  ~PageBlock() { UnmapPages(at_, size_); }

  char* data() const { return static_cast<char*>(at_); }
  // What was asked for (the mapping is that rounded up to whole pages).
  std::size_t size() const { return size_; }

 private:
  void* at_ = nullptr;
  std::size_t size_ = 0;
};

// A standard allocator: requests of at least kPagedBytes are mapped in pages,
// smaller ones come from the heap (a page each would waste most of it).
// Throws std::bad_alloc when the system refuses.
template <typename T>
struct PageAllocator {
  using value_type = T;
  static constexpr std::size_t kPagedBytes = 16 * 1024;

  PageAllocator() = default;
  template <typename U>
  PageAllocator(const PageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n, bool prefault = false) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kPagedBytes) return std::allocator<T>().allocate(n);
    void* at = MapPages(bytes, prefault);
    if (!at) throw std::bad_alloc();
    return static_cast<T*>(at);
  }
  void deallocate(T* at, std::size_t n) noexcept {
    if (n * sizeof(T) < kPagedBytes)
      std::allocator<T>().deallocate(at, n);
    else
      UnmapPages(at, n * sizeof(T));
  }

  template <typename U>
  bool operator==(const PageAllocator<U>&) const noexcept {
    return true;
  }
};

// A vector whose buffer lives in pages of its own once it is large.
template <typename T>
using PagedVector = std::vector<T, PageAllocator<T>>;

// Frees what PageAllocator<T>().allocate(n) gave, for a std::unique_ptr.
template <typename T>
struct PageDeleter {
  std::size_t count = 0;
  void operator()(T* at) const noexcept { PageAllocator<T>().deallocate(at, count); }
};
template <typename T>
using PageArray = std::unique_ptr<T[], PageDeleter<T>>;

// n elements of T, default-initialized (left as the memory was for
// trivial types), in pages from kPagedBytes on (prefaulted as MapPages does
// when asked). T must not need destruction.
template <typename T>
PageArray<T> MakePageArray(std::size_t n, bool prefault = false) {
  static_assert(std::is_trivially_destructible_v<T>);
  T* at = PageAllocator<T>().allocate(n, prefault);
  // Default-initializing a trivial type does nothing: no loop over the
  // elements then (instrumented builds would still walk it).
  if constexpr (!std::is_trivially_default_constructible_v<T>)
    for (std::size_t i = 0; i < n; ++i) new (at + i) T;
  return PageArray<T>(at, PageDeleter<T>{n});
}

}  // namespace tertul
