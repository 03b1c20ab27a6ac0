#pragma once
// The find bar of a channel or private window: "Buscar:" and a field under
// the transcript, hidden until Ctrl+F.
//
// Enter or F3 goes to the next match upwards, from the newest line towards
// the oldest; Shift+Enter or Shift+F3 to the previous one, back down. At
// either end the search goes on from the other, and the bar says so; when
// nothing matches it says "No encontrado". The match gone to is highlighted
// and scrolled into view, the other matches in view lightly. Escape closes
// the bar, drops the highlights and puts the focus back in the input line.
// Changing the text starts the next search from the bottom again.
#include <QWidget>
#include <memory>
#include <optional>

#include "TranscriptLines.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace tertul {

class FindPattern;
class Transcript;

class FindBar : public QWidget {
  Q_OBJECT
 public:
  // A hidden bar for transcript, and the keys that use it anywhere in
  // window: Ctrl+F, F3, Shift+F3. input takes the focus when it closes. The
  // caller puts the bar in the window's layout.
  FindBar(QWidget* window, Transcript* transcript, QWidget* input);
  ~FindBar() override;

  QLabel* label;
  QLineEdit* field;
  QLabel* feedback;  // "No encontrado", or that the search went round
  QToolButton* closeButton;

  // Shows the bar with the focus in its field, its text selected.
  void Open();
  // Hides the bar, drops the highlights, focuses the input line.
  void Close();
  // Upwards (older lines) and downwards; each opens the bar if hidden and
  // does nothing more while its field is empty.
  void FindNext();
  void FindPrevious();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Go(bool upwards);
  void QueryChanged();

  Transcript* transcript_;
  QWidget* input_;
  std::shared_ptr<const FindPattern> pattern_;
  std::optional<TextPosition> current_;  // the match gone to; none: the search starts at the bottom
};

}  // namespace tertul
