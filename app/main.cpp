// Tertul: a desktop client for a Spanish-language web chat service.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>

#include "Config.h"
#include "MainWindow.h"

int main(int argc, char** argv) {
  QString problem;
  const std::optional<tertul::Config> config = tertul::LoadConfig(&problem);
  if (!config) {
    std::fprintf(stderr, "tertul: %s\n", problem.toLocal8Bit().constData());
    return 2;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tertul"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tertul"));

  // Standard buttons and context menus in Spanish ("Aceptar", "&Copiar").
  QTranslator qtSpanish;
  if (qtSpanish.load(QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtSpanish);

  tertul::MainWindow form(*config);
  form.show();
  return app.exec();
}
