#pragma once
// Tab completion of nicks in an input line.
//
// Tab completes the word before the caret (the text back to a space or the
// start of the line) with the first nick it begins, compared as the user
// list compares nicks: blind to letter case, accented letters included, but
// an accented letter is not its plain one ("ram" finds "Ramón", "ramo"
// does not). Tab again, with the line as the completion left it, puts the
// next matching nick in its place, in the order the nicks were given, round
// the end. A completion at the start of the line ends in ": ", elsewhere in
// a space. Tab moves the focus as before when there is no word before the
// caret, when no nick begins with it, and when a completed line's only
// match is already in place; Shift+Tab always moves it back.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QLineEdit;

namespace tertul {

class NickCompletion : public QObject {
  Q_OBJECT
 public:
  // nicks gives the candidates in their order, as the server's bytes; it is
  // asked once per new completion. A leading '@' is not part of a nick.
  NickCompletion(QLineEdit* line, std::function<QList<QByteArray>()> nicks);

  // What Tab does; false when it leaves the line as it is (the focus moves).
  bool Complete();

  // The nicks of candidates that the word begins, in their order, as shown.
  static QList<QString> Matches(const QString& word, const QList<QByteArray>& candidates);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Puts matches_[next_] in place of the word at start_.
  void Insert();

  QLineEdit* line_;
  std::function<QList<QByteArray>()> nicks_;
  // The completion in place: its matches, the next to show, where the word
  // began, and the line and caret it left; another Tab on that line cycles.
  QList<QString> matches_;
  qsizetype next_ = 0;
  int start_ = 0;
  int length_ = 0;  // of the completion in place, suffix included
  QString leftText_;
  int leftCaret_ = -1;
};

}  // namespace tertul
