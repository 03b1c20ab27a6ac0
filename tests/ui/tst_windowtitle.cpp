// The main window's title as the desktop shows it, with and without a
// maximised child window. Offscreen it checks the title handed to the window
// system; on an X display also the name the window manager reads.
#include <QApplication>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include "Application.h"
#include "ChannelWindow.h"
#include "ChildFrame.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "Registries.h"

using namespace tertul;

namespace {

// _NET_WM_NAME of a window as xprop prints it, without its quotes.
QString WindowManagerName(const QWidget& window) {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                        QStringLiteral("-notype"), QStringLiteral("_NET_WM_NAME")});
  if (!xprop.waitForFinished(5000)) return QStringLiteral("<xprop did not answer>");
  const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
  const qsizetype open = out.indexOf(QLatin1Char('"'));
  return open < 0 ? out : out.mid(open + 1).chopped(1);
}

}  // namespace

class TestWindowTitle : public QObject {
  Q_OBJECT

  // The title the desktop shows for form: what the window system is given,
  // and on X what the window manager reads.
  void CheckTitle(const MainWindow& form, const QString& title) {
    QTRY_COMPARE(form.windowHandle()->title(), title);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) QTRY_COMPARE(WindowManagerName(form), title);
  }

 private slots:
  void titleIsTheProgramsOwn() {
    MainWindow form(test::TestConfig());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    CheckTitle(form, QStringLiteral("Tertul 0.27i"));
    if (QTest::currentTestFailed()) return;

    auto* channel = static_cast<ChannelWindow*>(FindChannel(form.Logic(), "/Amistad/#Madrid", true));
    QVERIFY(channel);
    channel->Frame()->showMaximized();
    CheckTitle(form, QStringLiteral("Tertul 0.27i - [/Amistad/#Madrid]"));
    if (QTest::currentTestFailed()) return;
    channel->Frame()->showNormal();
    CheckTitle(form, QStringLiteral("Tertul 0.27i"));
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetUpApplication(app);
  TestWindowTitle t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_windowtitle.moc"
