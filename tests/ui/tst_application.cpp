// What SetUpApplication gives the program: Tertul's icon for the application
// and its windows, selection colours readable in every palette group, and
// the name of the desktop entry that is installed for it.
// Offscreen it checks what Qt holds; on an X display also the icon the
// window manager is handed.
#include <QApplication>
#include <QFile>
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

// A window property as xprop prints it ("WM_CLASS(STRING) = ...").
QString WindowProperty(const QWidget& window, const QString& property) {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()), property});
  if (!xprop.waitForFinished(5000)) return QStringLiteral("<xprop did not answer>");
  return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
}

// The value of a key of the desktop entry Tertul installs.
QString DesktopEntryValue(const QString& desktopFileName, const QString& key) {
  QFile entry(QStringLiteral(TERTUL_DESKTOP_ENTRY_DIR "/") + desktopFileName + QStringLiteral(".desktop"));
  if (!entry.open(QIODevice::ReadOnly)) return QString();
  const QString prefix = key + QLatin1Char('=');
  for (const QString& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n')))
    if (line.startsWith(prefix)) return line.mid(prefix.size());
  return QString();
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

  // The desktop finds the installed entry, and with it the menu's name and
  // icon, for Tertul's windows: by the desktop file name on Wayland, by the
  // window class on X11.
  void windowsLeadToTheDesktopEntry() {
    const QString exec = DesktopEntryValue(QGuiApplication::desktopFileName(), QStringLiteral("Exec"));
    QVERIFY2(!exec.isEmpty(), qPrintable(QGuiApplication::desktopFileName()));
    QCOMPARE(exec, QStringLiteral("tertul"));
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    MainWindow form(test::TestConfig());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString wmClass = DesktopEntryValue(QGuiApplication::desktopFileName(), QStringLiteral("StartupWMClass"));
    QVERIFY(!wmClass.isEmpty());
    // WM_CLASS is the instance name and the class, each quoted.
    const QString property = WindowProperty(form, QStringLiteral("WM_CLASS"));
    QVERIFY2(property.endsWith(QLatin1String(", \"") + wmClass + QLatin1Char('"')), qPrintable(property));
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetUpApplication(app);
  TestApplication t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_application.moc"
