#pragma once

namespace tertul {

// Hands the heap's free pages back to the system (glibc's malloc_trim, the
// C runtime's _heapmin on Windows), and the page blocks kept for reuse
// (PageBlocks.h), after emptying Qt's font cache of the glyphs drawn so far.
// The allocator keeps what a closed window's transcript and lists freed for
// the process otherwise, so the memory in use would stay at its highest of
// the evening.
void ReleaseFreedMemory();

}  // namespace tertul
