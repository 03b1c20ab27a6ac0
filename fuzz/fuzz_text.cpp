// Fuzz target: the text-to-widget path. The Windows-1252 converter pair must
// be lossless on bytes, and a transcript must take any bytes with any runs,
// give them back unchanged and draw them, and the links found in any line
// are printable ASCII http or https addresses inside it.
//
// One transcript serves every input: it is resized for each and cleared
// after it, as a window's view is reused, and laid out every time. Drawing costs more than
// the rest together, so it is painted for one input in eight, picked by a
// hash of the input's bytes so that an input always paints or never does,
// into one image kept for every input.
//
// Input layout:
//   byte 0  width of the view (1 + 3 * byte), byte 1 its height (1 + byte).
//   then lines, each: a header byte (bits 0-2: number of runs r, bit 3: scroll
//   to the end after it, bits 4-5: then a page up, a page down or to the
//   top), r runs of 3 bytes (length, colour index, point size as a signed
//   byte, its top bit also bold), two bytes of length (little endian) and
//   that many bytes of text (fewer at the end of the input).
#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QPixmap>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"
#include "Text.h"
#include "Transcript.h"
#include "TranscriptLinks.h"

using namespace tertul;

using tertul::fuzz::Check;
using tertul::fuzz::Paints;

namespace {

constexpr Rgb kColours[] = {colours::Black, colours::Red, colours::Green, colours::Blue, colours::Purple, 0xFFFFFF};

Transcript* view = nullptr;
// What the view drew, for the inputs that paint: one image kept for every
// input, as grab() would make a new one each time.
QPixmap* painted = nullptr;

// The links of a stretch of a line are in order, inside the stretch, made
// of printable ASCII only, and each opens as an http or https URL.
void CheckLinks(const QByteArray& line, qsizetype from, qsizetype length) {
  qsizetype after = from;
  for (const LinkSpan& link : FindLinksIn(line, from, length)) {
    Check(link.start >= after && link.length > 0 && link.End() <= from + length, "links are in order, in the stretch");
    Check(link.length <= kMaxLinkBytes, "a link is at most kMaxLinkBytes");
    for (qsizetype i = link.start; i < link.End(); ++i)
      Check(line[i] > 0x20 && line[i] < 0x7F, "a link is printable ASCII, drawn as it opens");
    Check(WebUrl(LinkAddress(line, link)).isValid(), "a link opens as an http or https URL");
    after = link.End();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fuzz_text";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  // Never shown, the view needs nothing torn down when the process ends.
  view = new Transcript;
  painted = new QPixmap;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray all(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  // Bytes to text and back is the identity.
  Check(FromDisplay(ToDisplay(all)) == all, "FromDisplay(ToDisplay(bytes)) == bytes");
  // Any text (as UTF-16 from the input) becomes one byte per character, and
  // those bytes are stable under another round trip.
  const QString text(reinterpret_cast<const QChar*>(all.constData()), all.size() / 2);
  const QByteArray bytes = FromDisplay(text);
  Check(bytes.size() <= text.size(), "FromDisplay gives at most one byte per UTF-16 unit");
  Check(FromDisplay(ToDisplay(bytes)) == bytes, "round trip of FromDisplay's result");

  if (size < 2) return 0;
  view->resize(1 + 3 * data[0], 1 + data[1]);
  size_t pos = 2;
  // The lines share the input's bytes, and one list of runs serves every
  // line: the view copies what it keeps.
  QList<QByteArray> lines;
  lines.reserve(256);
  QList<Transcript::Run> runs;
  while (pos < size && lines.size() < 256) {
    const uint8_t header = data[pos++];
    runs.clear();
    for (int r = 0; r < (header & 7) && pos + 3 <= size; ++r, pos += 3) {
      const auto pointSize = static_cast<int8_t>(data[pos + 2]);
      runs.append(Transcript::Run{data[pos], kColours[data[pos + 1] % std::size(kColours)], pointSize, pointSize < 0});
    }
    size_t length = 0;
    if (pos + 2 <= size) {
      length = data[pos] | (data[pos + 1] << 8);
      pos += 2;
    }
    length = std::min(length, size - pos);
    const QByteArray line = QByteArray::fromRawData(reinterpret_cast<const char*>(data + pos), qsizetype(length));
    pos += length;
    view->AppendLine(line, runs);
    lines.append(line);
    if (header & 8) view->ScrollToBottom();
    // Where the view stands once the lines that came are in place.
    if (header & 0x30) view->Flush();
    const qsizetype before = view->FirstVisibleLine();
    switch ((header >> 4) & 3) {
      case 1:
        view->ScrollPageUp();
        Check(before == 0 ? view->FirstVisibleLine() == 0 : view->FirstVisibleLine() < before,
              "a page up moves up, at least a line, while it can");
        break;
      case 2:
        view->ScrollPageDown();
        Check(view->AtBottom() || view->FirstVisibleLine() > before, "a page down moves down or reaches the end");
        Check(view->FirstVisibleLine() >= before, "a page down never moves up");
        break;
      case 3:
        view->ScrollToTop();
        Check(view->FirstVisibleLine() == 0, "to the top shows the first line");
        break;
      default: break;
    }
  }

  Check(view->LineCount() == lines.size(), "LineCount counts every line");
  for (qsizetype i = 0; i < lines.size(); ++i) {
    Check(view->LineText(i) == lines[i], "LineText gives the line back");
    qsizetype covered = 0;
    const QList<Transcript::Run> stored = view->LineRuns(i);
    Check(!stored.isEmpty(), "a line has at least one run");
    for (const Transcript::Run& r : stored) {
      Check(r.length >= 0, "run lengths are not negative");
      covered += r.length;
    }
    Check(covered == lines[i].size(), "the runs cover the line exactly");
    CheckLinks(lines[i], 0, lines[i].size());
    CheckLinks(lines[i], lines[i].size() / 3, lines[i].size() / 2);
  }
  view->SelectAll();
  if (!lines.isEmpty()) {
    Check(view->HasSelection() || (lines.size() == 1 && lines[0].isEmpty()), "SelectAll selects");
    if (view->HasSelection())
      Check(FromDisplay(view->SelectedText()) == lines.join('\n'), "SelectedText is every line");
  }
  view->Flush();
  if (Paints(data, size)) {
    if (painted->size() != view->size() * view->devicePixelRatio()) {
      *painted = QPixmap(view->size() * view->devicePixelRatio());
      painted->setDevicePixelRatio(view->devicePixelRatio());
    }
    view->render(painted);
  }
  view->ClearSelection();
  // Cleared here rather than at the next input, so that what this input laid
  // out is freed within it.
  view->Clear();
  Check(view->LineCount() == 0 && !view->HasSelection() && view->FirstVisibleLine() == 0,
        "a cleared transcript is empty, unselected and at its top");
  return 0;
}
