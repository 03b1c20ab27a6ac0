#include "FreedMemory.h"

#include "PageBlocks.h"

// Any C library header tells which C library this is (__GLIBC__).
#include <cstdlib>

#if defined(__GLIBC__) || defined(_WIN32)
#include <malloc.h>
#endif

namespace tertul {

void ReleaseFreedMemory() {
  ReleaseFreedPages();
#if defined(__GLIBC__)
  malloc_trim(0);
#elif defined(_WIN32)
  _heapmin();
#endif
}

}  // namespace tertul
