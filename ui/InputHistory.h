#pragma once
// The lines sent from one input line, to be recalled with the arrow keys.
//
// Up shows the line sent before the one shown, Down the one after; past the
// newest sent line Down comes back to what was being typed, which Escape
// also brings back from anywhere in the walk. Editing a recalled line ends
// the walk: the edited text becomes what is being typed, so nothing typed is
// lost. Only the last kMaxLines sent lines are kept, in memory only. When
// there is nothing to walk to, the keys go on to the line edit (and its
// parents) as before.
#include <QObject>
#include <QString>
#include <deque>

class QLineEdit;

namespace tertul {

class InputHistory : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 100;

  // Watches line's keys; a child of line.
  explicit InputHistory(QLineEdit* line);

  // A line was sent from the input: it becomes the newest entry and any walk
  // ends. An empty line, or one equal to the newest entry, adds nothing.
  void Record(const QString& sent);

  // The walk's steps, as the keys take them; each answers whether it changed
  // the input (false: nothing to walk to, the key goes on).
  bool Older();
  bool Newer();
  bool BackToDraft();

  qsizetype Count() const { return qsizetype(lines_.size()); }
  bool Walking() const { return at_ >= 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Show(const QString& text);

  QLineEdit* line_;
  std::deque<QString> lines_;  // oldest first
  qsizetype at_ = -1;          // index in lines_ of the entry shown, -1 while not walking
  QString draft_;              // what was being typed when the walk began
  bool showing_ = false;       // the input's text is being set by the walk
};

}  // namespace tertul
