#pragma once
// Typing into widgets in tests. QTest::keyClicks aborts on characters outside
// ASCII in Qt 6.4, so each character is sent as its own key event.
#include <QString>
#include <QTest>
#include <QWidget>

namespace tertul::test {

inline void Type(QWidget* widget, const QString& text) {
  for (const QChar ch : text) {
    if (ch.unicode() < 0x80 && ch.isLetterOrNumber()) {
      QTest::keyClick(widget, ch.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
  }
}

}  // namespace tertul::test
