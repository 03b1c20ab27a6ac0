#pragma once
// The frame of a child window inside the main window. Closing it by the
// user runs the window's close handler, which decides what happens: a
// channel window minimises itself, a private window has itself destroyed
// later. The frame is never destroyed from inside its own close.
#include <QMdiSubWindow>
#include <functional>

class QMdiArea;

namespace tertul {

// Shows Tertul's icon in its title bar.
class ChildFrame : public QMdiSubWindow {
  Q_OBJECT
 public:
  explicit ChildFrame(QWidget* parent = nullptr);
  // Runs when the user closes the frame.
  std::function<void()> onClose;
  // The frame's size for the window's own default size; a cascade gives it
  // this size where there is room.
  QSize preferredSize;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

// A window title shows text exactly: Qt would read "[*]" as the
// modified-document placeholder.
QString LiteralTitle(const QString& text);

// The frame a child window lives in, once placed in one.
ChildFrame* FrameOf(const QWidget* window);
// Sets the caption of a child window and of its frame to text, literally.
// A text longer than kMaxCaptionBytes shows its start and "…": the frame's
// title bar lays its whole caption out again and again to elide it, which
// would hold the window for seconds with a room name or topic of a megabyte.
void SetCaption(QWidget* window, const QByteArray& text);
constexpr qsizetype kMaxCaptionBytes = 256;
// Shows a child window (restoring it when minimised) as the active child.
void BringToFront(QWidget* window);
// The least height of a child window's transcript. Its scroll bar alone
// would ask for more; in a small window the transcript's last lines and the
// input line below it matter more than the bar's arrows.
constexpr int kMinTranscriptHeight = 40;

// Makes the child window after the active one (step 1) or before it (-1) in
// the order the windows were opened, round the end, the active child, and
// puts the focus in its input line (the child's focus proxy). A minimised
// child is restored. Without an active child, 1 goes to the first window
// and -1 to the last.
void ActivateNeighbour(QMdiArea* area, int step);
// Ctrl+Tab and Ctrl+Shift+Tab anywhere in window run ActivateNeighbour on
// area, forwards and backwards.
void AddWindowCycling(QWidget* window, QMdiArea* area);
// What a child window writes, in green, when a line typed in it could not be
// sent; the line stays in the input to be sent again.
QByteArray NotSentNotice();
// What a child window writes, in green, when a text put into its input line
// was too long and was cut.
QByteArray ShortenedNotice();

}  // namespace tertul
