// What SetUpApplication gives the program: Tertul's icon for the application
// and its windows, and selection colours readable in every palette group.
// Offscreen it checks what Qt holds; on an X display also the icon the
// window manager is handed.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTest>

#include "AppIcon.h"
#include "Application.h"
#include "Contrast.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "Registries.h"

using namespace tertul;

namespace {

// _NET_WM_ICON of a window as xprop prints it: one "Icon (w x h):" per size.
QString WindowManagerIcons(const QWidget& window) {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"),
              {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_ICON")});
  if (!xprop.waitForFinished(5000)) return QStringLiteral("<xprop did not answer>");
  return QString::fromUtf8(xprop.readAllStandardOutput());
}

}  // namespace

class TestApplication : public QObject {
  Q_OBJECT

 private slots:
  void applicationIconIsTertuls() {
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.availableSizes(), AppIcon().availableSizes());
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
      const QImage image = icon.pixmap(size).toImage();
      QCOMPARE(image.size(), QSize(size, size));
      // Drawn on a transparent ground: the corners show what is behind.
      QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }
  }

  void everyPaletteGroupSelectsReadably() {
    const QPalette palette = QApplication::palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      const double ratio =
          ContrastRatio(palette.color(group, QPalette::Highlight), palette.color(group, QPalette::HighlightedText));
      QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
    }
  }

  void windowsCarryTheIcon() {
    MainWindow form(test::TestConfig());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    FindChannel(form.Logic(), "/Amistad/#Madrid", true);
    const QImage ours = AppIcon().pixmap(32).toImage();
    QCOMPARE(form.windowIcon().pixmap(32).toImage(), ours);
    for (QMdiSubWindow* frame : form.mdiArea->subWindowList()) QCOMPARE(frame->windowIcon().pixmap(32).toImage(), ours);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    QString icons;
    QTRY_VERIFY((icons = WindowManagerIcons(form)).contains(QLatin1String("Icon (16 x 16)")));
    QVERIFY2(icons.contains(QLatin1String("Icon (32 x 32)")), qPrintable(icons.left(200)));
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetUpApplication(app);
  TestApplication t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_application.moc"
