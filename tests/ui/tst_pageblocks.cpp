// Memory in whole pages outside the heap: what is mapped is usable and
// aligned, goes back when freed (the mapped total returns to where it was,
// and what is kept for reuse goes to the system on ReleaseFreedPages), and
// containers built on it keep their contents through growth, shrinking and
// any order of freeing.
#include <QRandomGenerator>
#include <QTest>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FreedMemory.h"
#include "PageBlocks.h"
#include "TranscriptLines.h"

using namespace tertul;

namespace {

bool PageAligned(const void* at) { return reinterpret_cast<std::uintptr_t>(at) % PageSize() == 0; }

// A byte that depends on the block and the place in it, so that a block
// that overlaps another or loses its bytes shows.
char Pattern(int block, std::size_t i) { return char((block * 31 + int(i % 249)) % 253 + 1); }

}  // namespace

class TestPageBlocks : public QObject {
  Q_OBJECT
 private slots:
  // Any size is rounded up to whole pages, aligned and writable to its last
  // byte; unmapping gives every page back, at once or with the pool's
  // release.
  void mapsWholePages_data() {
    QTest::addColumn<qint64>("bytes");
    const qint64 page = qint64(PageSize());
    QTest::newRow("one byte") << qint64(1);
    QTest::newRow("a page less one") << page - 1;
    QTest::newRow("one page") << page;
    QTest::newRow("a page and one") << page + 1;
    QTest::newRow("a transcript block") << qint64(64 * 1024);
    QTest::newRow("a 100 KB line") << qint64(100 * 1000);
    QTest::newRow("8 MiB") << qint64(8 << 20);
  }
  void mapsWholePages() {
    QFETCH(qint64, bytes);
    const std::size_t size = std::size_t(bytes);
    ReleaseFreedPages();
    const std::size_t before = MappedPageBytes();
    const std::size_t blocksBefore = MappedPageBlocks();
    auto* at = static_cast<char*>(MapPages(size));
    QVERIFY(at);
    QVERIFY(PageAligned(at));
    QCOMPARE(PageRounded(size) % PageSize(), std::size_t(0));
    QVERIFY(PageRounded(size) >= size && PageRounded(size) < size + PageSize());
    QCOMPARE(MappedPageBytes(), before + PageRounded(size));
    QCOMPARE(MappedPageBlocks(), blocksBefore + 1);
    for (std::size_t i = 0; i < size; i += 997) QCOMPARE(at[i], '\0');  // fresh pages
    QCOMPARE(at[size - 1], '\0');
    std::memset(at, 0x5A, size);
    QCOMPARE(at[size - 1], char(0x5A));
    UnmapPages(at, size);
    QCOMPARE(MappedPageBytes(), before);
    QCOMPARE(MappedPageBlocks(), blocksBefore);
    ReleaseFreedPages();
    QCOMPARE(PooledPageBytes(), std::size_t(0));
  }

  // A freed block is taken again by the next request of its size until the
  // pool is released; the pool keeps neither big blocks nor more than its
  // limit, and ReleaseFreedMemory empties it too.
  void reusesFreedBlocksUntilReleased() {
    ReleaseFreedPages();
    void* first = MapPages(64 * 1024);
    QVERIFY(first);
    UnmapPages(first, 64 * 1024);
    QCOMPARE(PooledPageBytes(), std::size_t(64 * 1024));
    void* other = MapPages(70 * 1024, true);  // another size: a block of its own
    QVERIFY(other && other != first);
    UnmapPages(other, 70 * 1024);
    void* again = MapPages(64 * 1024);
    QCOMPARE(again, first);
    QCOMPARE(PooledPageBytes(), std::size_t(PageRounded(70 * 1024)));
    UnmapPages(again, 64 * 1024);
    ReleaseFreedPages();
    QCOMPARE(PooledPageBytes(), std::size_t(0));

    void* big = MapPages(2 * 1024 * 1024);
    UnmapPages(big, 2 * 1024 * 1024);
    QCOMPARE(PooledPageBytes(), std::size_t(0));

    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i) blocks.push_back(MapPages(1024 * 1024));
    for (void* b : blocks) UnmapPages(b, 1024 * 1024);
    QCOMPARE(PooledPageBytes(), std::size_t(32 * 1024 * 1024));
    ReleaseFreedMemory();
    QCOMPARE(PooledPageBytes(), std::size_t(0));
  }

  // What cannot be mapped is refused without a crash, and the allocator
  // turns that into std::bad_alloc as containers expect.
  void refusesWhatCannotBeMapped() {
    const std::size_t before = MappedPageBytes();
    QCOMPARE(MapPages(0), nullptr);
    QCOMPARE(MapPages(std::size_t(-1)), nullptr);
    QCOMPARE(MapPages(std::size_t(-1) / 2), nullptr);
    UnmapPages(nullptr, 4096);  // nothing to give back
    QCOMPARE(MappedPageBytes(), before);
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, (void)PageAllocator<char>().allocate(std::size_t(-1) / 2));
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, PageBlock(std::size_t(-1) / 2));
    QVERIFY_THROWS_EXCEPTION(std::bad_array_new_length, (void)PageAllocator<quint64>().allocate(std::size_t(-1) / 4));
    QCOMPARE(MappedPageBytes(), before);
    const PageBlock empty(0);
    QCOMPARE(empty.data(), nullptr);
  }

  // A block belongs to one owner: moving it hands it on, assigning over a
  // block gives the old one back, and destroying the owner gives it back.
  void blockOwnership() {
    const std::size_t before = MappedPageBytes();
    {
      PageBlock a(10000);
      char* const bytes = a.data();
      bytes[9999] = 'z';
      PageBlock b(std::move(a));
      QCOMPARE(a.data(), nullptr);
      QCOMPARE(b.data(), bytes);
      QCOMPARE(b.size(), std::size_t(10000));
      QCOMPARE(MappedPageBytes(), before + PageRounded(10000));
      b = PageBlock(300000);
      QCOMPARE(MappedPageBytes(), before + PageRounded(300000));
      PageBlock& self = b;
      b = std::move(self);
      QCOMPARE(MappedPageBytes(), before + PageRounded(300000));
      QVERIFY(b.data());
      b.data()[299999] = 'y';
    }
    QCOMPARE(MappedPageBytes(), before);
  }

  // A vector on the page allocator grows from heap memory into pages and
  // back, keeping every element; when it is gone, so are its pages.
  void vectorGrowsAndShrinks_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("kept");
    QTest::newRow("stays on the heap") << 100 << 10;
    QTest::newRow("into pages and back to the heap") << 100000 << 50;
    QTest::newRow("into pages and stays there") << 300000 << 200000;
  }
  void vectorGrowsAndShrinks() {
    QFETCH(int, count);
    QFETCH(int, kept);
    const std::size_t before = MappedPageBytes();
    {
      std::vector<quint32, PageAllocator<quint32>> v;
      for (int i = 0; i < count; ++i) v.push_back(quint32(i) * 2654435761u);
      if (std::size_t(count) * sizeof(quint32) >= PageAllocator<quint32>::kPagedBytes)
        QVERIFY(MappedPageBytes() > before);
      v.resize(std::size_t(kept));
      v.shrink_to_fit();
      for (int i = 0; i < kept; ++i) QCOMPARE(v[std::size_t(i)], quint32(i) * 2654435761u);
      if (std::size_t(kept) * sizeof(quint32) < PageAllocator<quint32>::kPagedBytes && v.capacity() == v.size())
        QCOMPARE(MappedPageBytes(), before);
    }
    QCOMPARE(MappedPageBytes(), before);
  }

  // Many blocks of mixed sizes, made and freed in a random order, never
  // overlap and keep their bytes; at the end nothing is left mapped.
  void mixedPatterns_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("largest");
    QTest::newRow("small blocks") << 1u << 3000 << 9000;
    QTest::newRow("big blocks") << 2u << 400 << 400000;
    QTest::newRow("mixed") << 3u << 2000 << 120000;
  }
  void mixedPatterns() {
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    QFETCH(int, largest);
    const std::size_t before = MappedPageBytes();
    QRandomGenerator random(seed);
    struct Held {
      PageBlock block;
      int id;
    };
    std::vector<Held> held;
    auto intact = [](const Held& h) {
      for (std::size_t i = 0; i < h.block.size(); i += 61)
        if (h.block.data()[i] != Pattern(h.id, i)) return false;
      return h.block.data()[h.block.size() - 1] == Pattern(h.id, h.block.size() - 1);
    };
    for (int step = 0; step < steps; ++step) {
      if (held.empty() || random.bounded(3) != 0) {
        Held h{PageBlock(1 + random.bounded(quint32(largest))), step};
        for (std::size_t i = 0; i < h.block.size(); ++i) h.block.data()[i] = Pattern(h.id, i);
        held.push_back(std::move(h));
      } else {
        const std::size_t victim = random.bounded(quint32(held.size()));
        QVERIFY2(intact(held[victim]), qPrintable(QStringLiteral("block %1").arg(held[victim].id)));
        held.erase(held.begin() + qsizetype(victim));
      }
    }
    for (const Held& h : held) QVERIFY2(intact(h), qPrintable(QStringLiteral("block %1").arg(h.id)));
    held.clear();
    QCOMPARE(MappedPageBytes(), before);
  }

  // A transcript's line store lives in pages and gives all of them back
  // when it goes, with short lines, long ones and runs across many blocks.
  void transcriptStoreGivesItsPagesBack() {
    const std::size_t before = MappedPageBytes();
    {
      TranscriptLines lines;
      for (int i = 0; i < 20000; ++i)
        lines.Append(QByteArray(i % 7 == 0 ? 5000 + i % 3 : 60, char('a' + i % 26)),
                     {TranscriptLines::Run{3, colours::Red, 8, false}, TranscriptLines::Run{}});
      QVERIFY(MappedPageBytes() > before + 20000 * 60);
      QCOMPARE(lines.Text(7), QByteArray(5001, 'h'));
      QCOMPARE(lines.Text(19998), QByteArray(60, char('a' + 19998 % 26)));
    }
    QCOMPARE(MappedPageBytes(), before);
  }
};

QTEST_GUILESS_MAIN(TestPageBlocks)
#include "tst_pageblocks.moc"
