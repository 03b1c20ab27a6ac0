#pragma once
// What the benchmarks that run their scripted service as a child process
// (the same program started with --service) share on the child's side: it
// talks to the parent in lines on stdout and takes commands on stdin.
#include <QByteArray>
#include <QCoreApplication>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

namespace tertul::bench {

// One line to the parent, at once.
inline void Say(const QByteArray& line) {
  std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Reads commands from stdin on a thread of its own (portable, unlike a
// notifier on it) and runs each on the event loop of app; the end of stdin
// counts as "quit".
inline void ReadCommands(QCoreApplication& app, std::function<void(const std::string&)> command) {
  std::thread([&app, command = std::move(command)] {
    std::string line;
    while (std::getline(std::cin, line)) {
      QMetaObject::invokeMethod(
          &app, [command, line] { command(line); }, Qt::QueuedConnection);
      if (line == "quit") return;
    }
    QMetaObject::invokeMethod(
        &app, [command] { command("quit"); }, Qt::QueuedConnection);
  }).detach();
}

}  // namespace tertul::bench
