// Tertul: a desktop client for a Spanish-language web chat service.
#include <QApplication>
#include <cstdio>

#include "Application.h"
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
  tertul::SetUpApplication(app);
  tertul::MainWindow form(*config);
  form.show();
  return app.exec();
}
