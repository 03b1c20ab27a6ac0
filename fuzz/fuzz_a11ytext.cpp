// Fuzz target: what a screen reader reads of a transcript. Over any lines
// and any requests, the accessible text of a transcript must stay the lines
// joined with '\n', every answer must describe the text it gives back, the
// selection and caret must land inside the text, and words, sentences and
// characters must be those Qt's own rules find in the whole text.
//
// Input layout:
//   byte 0  number of lines (low 6 bits).
//   then the lines, each: a header byte (bits 0-1: number of runs r), r runs
//   of 3 bytes (length, colour, point size as a signed byte, its top bit
//   also bold), two bytes of length (little endian) and that many bytes of
//   text (fewer at the end of the input).
//   then requests of 3 bytes: what (byte), and an offset (two bytes, little
//   endian, taken modulo the text's length + 3, less 2: from -2 to the end).
//
// One transcript serves every input, cleared after each, as a window's view
// is reused: what a screen reader reads of it must then be as of a new one.
#include <QAccessible>
#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"
#include "Text.h"
#include "Transcript.h"
#include "TranscriptAccessible.h"

using namespace tertul;

using tertul::fuzz::Check;

namespace {

constexpr Rgb kColours[] = {colours::Black, colours::Red, colours::Green, colours::Blue, colours::Purple, 0xFFFFFF};

struct Found {
  QString text;
  int start = -1;
  int end = -1;
  bool operator==(const Found&) const = default;
};

Found Ask(const QAccessibleTextInterface& t, int side, int offset, QAccessible::TextBoundaryType type) {
  Found f;
  if (side == 0) f.text = t.textBeforeOffset(offset, type, &f.start, &f.end);
  if (side == 1) f.text = t.textAtOffset(offset, type, &f.start, &f.end);
  if (side == 2) f.text = t.textAfterOffset(offset, type, &f.start, &f.end);
  return f;
}

// Qt's rules may say "none" by a range from -1 to some offset; the
// transcript says it by -1 to -1.
Found None(Found f) { return f.start < 0 || f.end < 0 ? Found{} : f; }

// Whether Qt's default textAtOffset ends for the word at an offset: it walks
// back to where a word begins or ends, and never ends when there is none
// before the start of the text.
bool QtFindsWordAt(const QString& text, int offset) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(offset);
  while (!(finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem))) {
    if (finder.toPreviousBoundary() <= 0) break;
  }
  return finder.position() >= 0;
}

QString Joined(const QList<QByteArray>& lines) { return ToDisplay(lines.join('\n')); }

Transcript* view = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fuzz_a11ytext";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  // Never shown, the view needs nothing torn down when the process ends.
  view = new Transcript;
  view->resize(300, 120);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t pos = 1;
  // The lines share the input's bytes, and one list of runs serves every
  // line: the view copies what it keeps.
  QList<QByteArray> lines;
  lines.reserve(data[0] & 63);
  QList<Transcript::Run> runs;
  for (int n = data[0] & 63; n > 0 && pos < size; --n) {
    const uint8_t header = data[pos++];
    runs.clear();
    for (int r = 0; r < (header & 3) && pos + 3 <= size; ++r, pos += 3) {
      const auto pointSize = static_cast<int8_t>(data[pos + 2]);
      runs.append(Transcript::Run{data[pos], kColours[data[pos + 1] % std::size(kColours)], pointSize, pointSize < 0});
    }
    size_t length = 0;
    if (pos + 2 <= size) {
      length = data[pos] | (data[pos + 1] << 8);
      pos += 2;
    }
    length = std::min(length, size - pos);
    lines.append(QByteArray::fromRawData(reinterpret_cast<const char*>(data + pos), qsizetype(length)));
    pos += length;
    view->AppendLine(lines.last(), runs);
  }

  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
  Check(iface && iface->textInterface(), "a transcript has a text interface");
  QAccessibleTextInterface& t = *iface->textInterface();
  const QString whole = Joined(lines);
  const int count = t.characterCount();
  Check(count == whole.size(), "characterCount is the joined lines' length");
  Check(t.text(0, -1) == whole, "the text is the lines joined with '\\n'");
  Check(t.cursorPosition() == count, "the caret starts at the end");
  const PlainAccessibleText reference(whole);

  for (; pos + 3 <= size; pos += 3) {
    const uint8_t what = data[pos];
    const int offset = int((data[pos + 1] | (data[pos + 2] << 8)) % (count + 3)) - 2;
    const int at = offset == -1 ? count : offset == -2 ? t.cursorPosition() : offset;
    if (what < 18) {
      const int side = what % 3;
      const auto type = QAccessible::TextBoundaryType(what / 3);
      const Found f = Ask(t, side, offset, type);
      if (f.start < 0) {
        Check(f.end < 0 && f.text.isEmpty(), "no item: no text and no range");
        continue;
      }
      Check(f.start <= f.end && f.end <= count, "an item lies within the text");
      Check(f.text == whole.mid(f.start, f.end - f.start), "an item's text is the text of its range");
      if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
        Check(f.start == 0 || whole[f.start - 1] == QLatin1Char('\n'), "a line starts after a '\\n'");
        if (side == 1) Check(f.start <= at && at <= f.end, "the line at an offset holds it");
      } else if (type != QAccessible::NoBoundary && count <= TranscriptAccessible::kBoundaryReach) {
        // Within reach of every offset, the answers are Qt's own; at the end,
        // the word or sentence at is the one at the last character.
        const int asked = side == 1 && at == count && type != QAccessible::CharBoundary ? count - 1 : at;
        if (side == 1 && type == QAccessible::WordBoundary) {
          Check(f.start <= asked && asked <= f.end, "the word at an offset holds it");
          if (!QtFindsWordAt(whole, asked)) continue;  // where Qt's own rules never end
        }
        Check(f == None(Ask(reference, side, asked, type)), "words, sentences and characters are Qt's");
      }
      continue;
    }
    switch (what % 8) {
      case 0: {  // a selection from the caret to the offset
        const int from = t.cursorPosition();
        t.setSelection(0, from, offset);
        const int a = std::clamp(from, 0, count), b = std::clamp(offset, 0, count);
        int s = -1, e = -1;
        t.selection(0, &s, &e);
        if (a == b) {
          Check(t.selectionCount() == 0, "an empty selection is none");
        } else {
          Check(t.selectionCount() == 1 && s == std::min(a, b) && e == std::max(a, b), "the selection is as set");
          Check(view->SelectedText() == whole.mid(s, e - s), "the view selects the same text");
        }
        break;
      }
      case 1:
        t.setCursorPosition(offset);
        Check(t.cursorPosition() == std::clamp(offset, 0, count), "the caret goes where it is put");
        break;
      case 2: {
        int s = -1, e = -1;
        t.attributes(offset, &s, &e);
        if (s >= 0) Check(s <= offset && offset < e && e <= count, "a format's range holds its offset");
        break;
      }
      case 3: {
        const QRect box = t.characterRect(offset);
        if (!box.isEmpty()) {
          const int back = t.offsetAtPoint(box.center());
          Check(back >= 0 && back <= count, "a character's place is in the text");
        }
        break;
      }
      case 4: t.scrollToSubstring(offset, offset + 1); break;
      case 5: t.removeSelection(0); break;
      case 6: AnnounceAppendedLines(view, std::max(0, offset)); break;
      default: view->Flush(); break;
    }
  }
  // Cleared here rather than at the next input, so that what this input laid
  // out is freed within it.
  view->Clear();
  return 0;
}
