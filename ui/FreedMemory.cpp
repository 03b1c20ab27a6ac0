#include "FreedMemory.h"

#include "PageBlocks.h"

// Qt's font cache has no public way to be emptied; its clear() is what Qt
// itself calls when the fonts on the system change.
#include <QtGui/private/qfont_p.h>

// Any C library header tells which C library this is (__GLIBC__).
#include <cstdlib>

#if defined(__GLIBC__) || defined(_WIN32)
#include <malloc.h>
#endif

namespace tertul {

void ReleaseFreedMemory() {
  ReleaseFreedPages();
  // The font engines keep every glyph they drew, each a small block of its
  // own; those drawn in windows that are gone would keep the pages they lie
  // on from going back. The engines still needed are made again, with only
  // the glyphs drawn from then on.
  QFontCache::instance()->clear();
#if defined(__GLIBC__)
  malloc_trim(0);
#elif defined(_WIN32)
  _heapmin();
#endif
}

}  // namespace tertul
