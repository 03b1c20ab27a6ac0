// End to end: a flood of channel messages from a scripted service over
// loopback into a logged-in client with one visible channel window, then a
// PING. Reports the time from the flood's first byte until the client's PONG
// arrives back, and the client's resident memory before and after.
//
//   build-release/bin/bench_flood [messages] [--antiflood]
//
// The flood guard is switched off by default: ten senders writing thousands
// of lines would otherwise be ignored after their fourth line each, and the
// figure would measure dropping messages rather than showing them.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Codec.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "Memory.h"
#include "NickEdit.h"
#include "ScriptedPeer.h"
#include "Wait.h"

using namespace tertul;
using namespace tertul::test;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("no_proxy", "127.0.0.1,localhost");
  QApplication app(argc, argv);
  int messages = 100000;
  bool antiflood = false;
  for (int i = 1; i < argc; ++i) {
    const QByteArray a = argv[i];
    if (a == "--antiflood") antiflood = true;
    else if (a.toInt() > 0) messages = a.toInt();
  }

  const Config config = [] {
    Config c = TestConfig();
    return c;
  }();
  ScriptedPeer peer(config.ScrambleKey, config.AccessToken);
  if (!peer.Start()) return 1;
  Config clientConfig = config;
  clientConfig.DefaultWebHost = peer.WebHost();
  MainWindow form(clientConfig);
  form.resize(800, 600);
  form.show();
  form.nickEdit->setText(QStringLiteral("Luis"));
  form.connectButton->click();
  if (!QTest::qWaitFor([&] { return form.categoryCombo->count() > 0; }, 10000)) return 1;
  if (!antiflood) form.floodGuardAction->trigger();
  peer.Send("servidor:RPL_JOIN /Amistad/#Madrid:Luis USUARIONOREGISTRADO");
  if (!QTest::qWaitFor([&] { return form.State().Channels.Count() == 1; }, 5000)) return 1;
  QTest::qWait(200);

  // The flood: ten senders, 60-character texts, one write.
  QByteArray flood;
  flood.reserve(messages * 100);
  const QByteArray text = QByteArray("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed").left(60);
  for (int i = 0; i < messages; ++i) {
    const QByteArray sender = "Nick" + QByteArray::number(i % 10);
    flood += EncodeServerFrame(sender + ":PRIVMSG /Amistad/#Madrid:" + text, config.ScrambleKey);
  }
  flood += EncodeServerFrame("servidor:PING fin", config.ScrambleKey);

  const double before = ResidentMiB();
  QElapsedTimer clock;
  clock.start();
  peer.SendRaw(flood);
  const bool ponged = WaitFor([&] { return peer.lines.contains("Luis:PONG servidor:fin servidor"); }, 120000);
  const qint64 ms = clock.elapsed();
  // Let the window paint what arrived before reading memory.
  QTest::qWait(100);
  const double after = ResidentMiB();
  if (!ponged) {
    std::printf("no PONG within 120 s\n");
    return 1;
  }
  std::printf("%d channel messages (%d bytes), antiflood %s: PONG after %lld ms (%.0f messages/s)\n", messages,
              int(flood.size()), antiflood ? "on" : "off", static_cast<long long>(ms), messages * 1000.0 / std::max<qint64>(ms, 1));
  std::printf("resident memory: %.1f MiB before, %.1f MiB after, growth %.1f MiB\n", before, after, after - before);
  return 0;
}
