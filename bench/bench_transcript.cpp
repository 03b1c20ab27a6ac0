// End-to-end figures of the transcript view, from the first call until the
// window has painted, so a plain program with repeated runs and medians:
//
//   1. Appending chat lines of 60 characters into a visible 482 x 162
//      transcript, all at once then Flush, and in batches with one pass of the
//      event loop (one coalesced paint) after each batch: lines per second and
//      resident memory growth per line.
//   2. With 1,000 to 1,000,000 lines: showing, resizing and scrolling to the
//      top, the middle and the bottom, each until painted: milliseconds.
//   3. A single line of 1 MiB: appending and painting it, scrolling, resizing.
//
// Run from a Release build: build/bin/bench_transcript [--quick] [--batch N]
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "Transcript.h"

using tertul::Rgb;
using tertul::Transcript;
using Clock = std::chrono::steady_clock;

namespace {

// Size each Window starts with; ViewFigures returns to it on odd repetitions.
constexpr QSize kWindow(482, 162);
// Must differ from kWindow: the resize loops wait for a new paint, and resizing to the size
// already set would leave them running until their five seconds are up.
constexpr QSize kOtherWindow(640, 300);

// Counts the paint events sent to the object it is installed on. It returns false so that the
// event still reaches the view; returning true would swallow it and nothing would be drawn.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Takes the second field of statm, which counts pages, and multiplies it by the page size. If the
// file cannot be read the result is 0.
long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes its own copy because sorting reorders it. An even count gives the upper of the two middle
// values (1, 2, 3, 4 gives 3); main passes 3 or 7 repetitions, so there is one true middle.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Runs the event loop until the viewport has been painted once more.
bool WaitForPaint(PaintCounter& counter, int before, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (counter.paints == before && timer.elapsed() < timeoutMs) QCoreApplication::processEvents();
  // False means the time ran out. The caller must read before ahead of the action it measures, so
  // that a paint made during the action itself counts too and the loop ends at once.
  return counter.paints > before;
}

struct ChatLine {
  QByteArray nick;
  QByteArray text;
};

// Chat lines of 60 characters: "nick: text", nicks of 3 to 12 characters.
std::vector<ChatLine> MakeLines(int count) {
  std::vector<ChatLine> lines;
  lines.reserve(count);
  const QByteArray filler = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor";
  for (int i = 0; i < count; ++i) {
    // For i = 107 the nick is N107 plus ten letters, 14 characters, which leaves 60 - 14 - 2 = 44
    // for the text. The 2 is for the colon and space that WriteChat puts in between. The filler is
    // longer than any text needs, so truncate always has enough to cut.
    QByteArray nick = "N" + QByteArray::number(i % 997);
    nick += QByteArray("abcdefghijk").left(2 + i % 9);
    QByteArray text = QByteArray::number(i) + " " + filler;
    text.truncate(60 - nick.size() - 2);
    lines.push_back({nick, text});
  }
  return lines;
}

// What the channel window's WriteChat does: the nick and the colon bold, the
// rest regular, in one colour at the font size.
void WriteChat(Transcript& view, const ChatLine& line, Rgb colour = tertul::colours::Black, int size = 8) {
  const QByteArray text = line.nick + ": " + line.text;
  // The two runs together cover the whole text. With the nick N0ab and 60 characters, the bold run
  // has 5 (nick and colon) and the regular one the other 55, starting at the space.
  view.AppendLine(text, {Transcript::Run{line.nick.size() + 1, colour, size, true},
                         Transcript::Run{text.size() - line.nick.size() - 1, colour, size, false}});
}

// A visible, empty transcript whose first paint is already over. The filter goes on before show so
// that this paint is counted and waited for here, and not charged to the first measurement.
struct Window {
  Transcript view;
  PaintCounter counter;
  Window() {
    view.viewport()->installEventFilter(&counter);
    view.resize(kWindow);
    view.show();
    WaitForPaint(counter, 0);
  }
  // Both conditions must hold: with 100,000 lines, the first visible line must also be above
  // 99,980.
  bool ShowsLastLine() const { return view.AtBottom() && view.FirstVisibleLine() > view.LineCount() - 20; }
};

// Every repetition fills a new window, so no run starts with lines from the one before. A batch
// must be above zero, since it is the divisor that decides when the event loop runs.
void BatchFigures(const std::vector<ChatLine>& lines, int repetitions, const std::vector<int>& batches) {
  const int n = int(lines.size());
  for (int batch : batches) {
    std::vector<double> batchRates;
    int paintsSeen = 0;
    for (int rep = 0; rep < repetitions; ++rep) {
      Window window;
      const int paints = window.counter.paints;
      const auto start = Clock::now();
      for (int i = 0; i < n; ++i) {
        WriteChat(window.view, lines[i]);
        if ((i + 1) % batch == 0) QCoreApplication::processEvents();
      }
      // Covers the lines after the last full batch, and keeps their painting inside the measured
      // time.
      window.view.Flush();
      const auto end = Clock::now();
      if (!window.ShowsLastLine()) std::printf("   (the last line was not painted)\n");
      // Overwritten by each repetition, so the paint count printed is that of the last run, while
      // the rate is the median of them all.
      paintsSeen = window.counter.paints - paints;
      batchRates.push_back(n / (Ms(end - start) / 1000));
    }
    std::printf("   batches of %4d lines, one pass of the event loop after each (%d paints): median %.0f lines/s\n",
                batch, paintsSeen, Median(batchRates));
  }
}

void AppendFigures(const std::vector<ChatLine>& lines, int repetitions) {
  const int n = int(lines.size());
  std::printf("1. %d chat lines of 60 characters into a visible %dx%d transcript\n", n, kWindow.width(),
              kWindow.height());

  {
    // Loads the fonts and fills Qt's caches, which happens once per process.
    Window warmUp;
    WriteChat(warmUp.view, lines[0]);
    warmUp.view.Flush();
  }
  std::vector<double> rates, bytes;
  for (int rep = 0; rep < repetitions; ++rep) {
    Window window;
    // Read once the window exists, so that its own memory is not counted as growth per line.
    const long before = ResidentBytes();
    const int paints = window.counter.paints;
    const auto start = Clock::now();
    for (const ChatLine& line : lines) WriteChat(window.view, line);
    window.view.Flush();
    const auto end = Clock::now();
    const long after = ResidentBytes();
    // The append loop never runs the event loop, so exactly one paint is expected, the one made by
    // Flush.
    if (window.counter.paints != paints + 1 || !window.ShowsLastLine())
      std::printf("   (the last line was not painted)\n");
    rates.push_back(n / (Ms(end - start) / 1000));
    bytes.push_back(double(after - before) / n);
    std::printf("   run %d: %.0f ms, %.0f lines/s, resident growth %.1f bytes/line\n", rep + 1, Ms(end - start),
                rates.back(), bytes.back());
  }
  std::printf(
      "   all at once, then Flush: median %.0f lines/s; resident growth of the first run %.1f bytes/line "
      "(later runs reuse the memory freed by the one before)\n",
      Median(rates), bytes.front());

  BatchFigures(lines, repetitions, {10, 100, 1000});
}

void ViewFigures(int n, int repetitions) {
  Window window;
  Transcript& view = window.view;
  // At most 100,000 different lines are made and then used in turn; a million lines go through
  // them ten times. They exist before memory is read, so they do not count towards the bytes per
  // line.
  const std::vector<ChatLine> lines = MakeLines(std::min(n, 100000));
  const long before = ResidentBytes();
  for (int i = 0; i < n; ++i) WriteChat(view, lines[i % lines.size()]);
  view.Flush();
  const double perLine = double(ResidentBytes() - before) / n;

  std::vector<double> show, resize, top, middle, bottom;
  for (int rep = 0; rep < repetitions; ++rep) {
    view.hide();
    // Deals with what hiding has queued before the paint count is read, so that a leftover paint
    // is not taken for the one show causes.
    QCoreApplication::processEvents();
    int paints = window.counter.paints;
    auto start = Clock::now();
    view.show();
    WaitForPaint(window.counter, paints);
    show.push_back(Ms(Clock::now() - start));

    // The window starts at kWindow, so going to the other size on even repetitions and back on odd
    // ones makes every resize a real change.
    const QSize size = rep % 2 ? kWindow : kOtherWindow;
    paints = window.counter.paints;
    start = Clock::now();
    view.resize(size);
    QElapsedTimer timer;
    timer.start();
    while ((view.size() != size || window.counter.paints == paints) && timer.elapsed() < 5000)
      QCoreApplication::processEvents();
    resize.push_back(Ms(Clock::now() - start));

    // Other lines each time, so that their layouts are not cached yet.
    const int step = 50 * rep;
    // Calls repaint, which draws before it returns, so the time includes the painting without a
    // pass of the event loop.
    auto scrollTo = [&](int value, std::vector<double>& into) {
      const auto begin = Clock::now();
      view.verticalScrollBar()->setValue(value);
      view.viewport()->repaint();
      into.push_back(Ms(Clock::now() - begin));
    };
    scrollTo(std::min(step, view.verticalScrollBar()->maximum()), top);
    // With 1,000 lines, repetition 6 has a step of 300 and asks for 800 here, or the scroll bar's
    // maximum if that is lower.
    scrollTo(std::min(n / 2 + step, view.verticalScrollBar()->maximum()), middle);
    scrollTo(view.verticalScrollBar()->maximum(), bottom);
  }
  std::printf(
      "   %8d lines: show %6.2f (max %6.2f)  resize %6.2f (max %6.2f)  top %5.2f (max %5.2f)  "
      "middle %5.2f (max %5.2f)  bottom %5.2f (max %5.2f) ms; filling: %.1f bytes/line resident\n",
      n, Median(show), Max(show), Median(resize), Max(resize), Median(top), Max(top), Median(middle), Max(middle),
      Median(bottom), Max(bottom), perLine);
}

void GiantLineFigures(int repetitions) {
  QByteArray words;
  while (words.size() < (1 << 20)) words += "palabra ";
  // The word and its space are 8 bytes, so 131,072 copies fill 1 MiB exactly; the cut matters only
  // if the word changes.
  words.truncate(1 << 20);
  const QByteArray solid(1 << 20, 'x');
  for (const auto& [name, giant] : {std::pair{"1 MiB of words", words}, std::pair{"1 MiB without spaces", solid}}) {
    std::vector<double> append, up, down, resize;
    for (int rep = 0; rep < repetitions; ++rep) {
      Window window;
      Transcript& view = window.view;
      auto start = Clock::now();
      view.AppendLine(giant, tertul::colours::Black, 8);
      view.Flush();
      append.push_back(Ms(Clock::now() - start));
      // Short lines after the giant one, so that the bottom of the transcript is no longer the
      // giant line and the scrolls below move to it and away from it.
      for (int i = 0; i < 50; ++i) view.AppendLine("after", tertul::colours::Black, 8);
      view.Flush();
      start = Clock::now();
      view.verticalScrollBar()->setValue(0);
      view.viewport()->repaint();
      up.push_back(Ms(Clock::now() - start));
      start = Clock::now();
      view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
      view.viewport()->repaint();
      down.push_back(Ms(Clock::now() - start));
      // Back to the giant line before the clock starts, so that the resize is measured with it in
      // view.
      view.verticalScrollBar()->setValue(0);
      const int paints = window.counter.paints;
      start = Clock::now();
      view.resize(kOtherWindow);
      QElapsedTimer timer;
      timer.start();
      while ((view.size() != kOtherWindow || window.counter.paints == paints) && timer.elapsed() < 5000)
        QCoreApplication::processEvents();
      resize.push_back(Ms(Clock::now() - start));
    }
    std::printf("   %-21s append+paint %6.2f  scroll to it %6.2f  scroll away %6.2f  resize %6.2f ms (medians)\n", name,
                Median(append), Median(up), Median(down), Median(resize));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication is constructed, which is when the platform is chosen. A
  // platform already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool quick = app.arguments().contains("--quick");
  const int repetitions = quick ? 3 : 7;

  const std::vector<ChatLine> lines = MakeLines(100000);
  // --batch N: only the appends in batches of N lines (for profiling).
  if (const qsizetype at = app.arguments().indexOf("--batch"); at >= 0 && at + 1 < app.arguments().size()) {
    // Replaces all the other figures. A --batch with nothing after it is ignored and the full run
    // follows.
    BatchFigures(lines, repetitions, {app.arguments()[at + 1].toInt()});
    return 0;
  }
  AppendFigures(lines, repetitions);

  std::printf("2. show, resize and scroll, each until painted (medians of %d runs)\n", repetitions);
  for (int n : {1000, 10000, 100000, 1000000}) ViewFigures(n, repetitions);

  std::printf("3. one giant line\n");
  GiantLineFigures(repetitions);
  return 0;
}
