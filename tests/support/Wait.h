#pragma once
// Waiting in tests without QTest's polling. QTest::qWaitFor (and with it
// QTRY_VERIFY) sleeps 10 ms between passes of the event loop, so a client
// that handles a long burst in many short passes is slowed down a hundred
// times while a test waits on it. WaitFor runs the event loop the way
// QApplication::exec() does and checks the condition after every pass.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <functional>

namespace tertul::test {

// Runs the event loop until pred holds; false when ms pass first.
inline bool WaitFor(const std::function<bool()>& pred, int ms) {
  QElapsedTimer t;
  t.start();
  // Wakes the loop now and then, so that the deadline is seen even when
  // nothing else happens.
  QTimer tick;
  tick.start(5);
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

}  // namespace tertul::test

// Like QTRY_VERIFY_WITH_TIMEOUT and QTRY_COMPARE_WITH_TIMEOUT, without the
// sleeps.
#define WAIT_VERIFY_T(expr, ms) QVERIFY2(::tertul::test::WaitFor([&] { return bool(expr); }, ms), #expr)
#define WAIT_VERIFY(expr) WAIT_VERIFY_T(expr, 60000)
#define WAIT_COMPARE_T(actual, expected, ms)                              \
  do {                                                                    \
    ::tertul::test::WaitFor([&] { return (actual) == (expected); }, ms); \
    QCOMPARE(actual, expected);                                           \
  } while (false)
#define WAIT_COMPARE(actual, expected) WAIT_COMPARE_T(actual, expected, 60000)
