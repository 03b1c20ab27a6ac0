#include "Application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QTranslator>

#include "AppIcon.h"
#include "Contrast.h"

namespace tertul {

void SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("Tertul"));
  QApplication::setWindowIcon(AppIcon());
  // The installed desktop entry's id, so that a Wayland compositor finds the
  // entry, and with it the name and icon, for Tertul's windows.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.tertul.Tertul"));
  // Selected text in menus, lists and fields is as readable as other text.
  QApplication::setPalette(WithReadableHighlight(QApplication::palette()));
  auto* qtSpanish = new QTranslator(&app);
  if (qtSpanish->load(QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(qtSpanish);
  else
    delete qtSpanish;
}

}  // namespace tertul
