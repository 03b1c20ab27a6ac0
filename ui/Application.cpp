#include "Application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tertul {

void SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("Tertul"));
  auto* qtSpanish = new QTranslator(&app);
  if (qtSpanish->load(QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(qtSpanish);
  else
    delete qtSpanish;
}

}  // namespace tertul
