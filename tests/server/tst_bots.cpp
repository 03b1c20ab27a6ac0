// The life of the demo world: what the simulated people do must reach the
// clients as consistent joins, parts, nick changes and messages.
#include <QtTest>

#include "ServerFixture.h"
#include "Text.h"

using namespace tertul;
using namespace tertul::test;

namespace {

const QByteArray kCharla = "/Amistad/#Charla";

// Members of a room by nick, as the member list lines give them.
QMap<QByteArray, QByteArray> Members(ChatTestClient* c, const QByteArray& room) {
  c->Say(":NAMES " + room);
  QMap<QByteArray, QByteArray> members;
  for (const QByteArray& l : c->ReadUntil("servidor:RPL_NAMESEND")) {
    const QByteArray head = "servidor:RPL_NAMES " + room + ":";
    if (!l.startsWith(head)) continue;
    const QList<QByteArray> words = l.mid(head.size()).split(' ');
    for (qsizetype i = 0; i + 1 < words.size(); i += 2) {
      if (members.contains(words[i])) qWarning("listed twice: %s", words[i].constData());
      members.insert(words[i], words[i + 1]);
    }
  }
  return members;
}

}  // namespace

class TestBots : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { f.Stop(); }

  void answeringPersonReplies();
  void crowdStaysConsistent();
  void timerDrivesTheCrowd_data();
  void timerDrivesTheCrowd();

 private:
  server::ServiceOptions Lively() {
    server::ServiceOptions o = f.Options();
    o.quiet = false;
    o.bots.seed = 12345;
    o.bots.tickMs = 3600 * 1000;  // ticks only when the test asks
    o.bots.replyDelayMs = 50;
    return o;
  }

  ServerFixture f;
};

void TestBots::answeringPersonReplies() {
  server::ServiceOptions o = Lively();
  o.bots.chatter = false;
  QVERIFY(f.Start(o));
  ChatTestClient* a = f.LoggedIn("Zoe");
  a->Say(":PRIVMSG Lola hola");
  const QByteArray room = a->Next().mid(18).split(':').first();
  QVERIFY2(room.startsWith("/#PRIV_"), room);
  QCOMPARE(a->Next(), "Zoe:PRIVMSG " + room + ":hola");
  const QByteArray greeting = a->Next();
  QVERIFY2(greeting.startsWith("Lola:PRIVMSG " + room + ":") && greeting.contains("Zoe"), greeting);

  // Two lines in a row get one answer, and not the greeting again.
  a->Say(":PRIVMSG " + room + " una");
  a->Say(":PRIVMSG " + room + " dos");
  const QByteArray answer = a->WaitFor("Lola:PRIVMSG ");
  QVERIFY(!answer.isEmpty() && answer != greeting);
  QTest::qWait(200);
  a->Sync();
  int answers = 0;
  for (const QByteArray& l : a->received) answers += l.startsWith("Lola:PRIVMSG ");
  QCOMPARE(answers, 2);

  // Nobody else answers.
  a->Say(Ui(":PRIVMSG Rocío hola"));
  a->WaitFor("Zoe:PRIVMSG ");
  QTest::qWait(200);
  QCOMPARE(a->Sync(), QList<QByteArray>());

  // Nor does Lola in a quiet world.
  QVERIFY(f.Start(f.Options()));
  QVERIFY(f.service->Life() == nullptr);
  ChatTestClient* b = f.LoggedIn("Zoe");
  b->Say(":PRIVMSG Lola hola");
  b->WaitFor("Zoe:PRIVMSG ");
  QTest::qWait(200);
  QCOMPARE(b->Sync(), QList<QByteArray>());
}

void TestBots::crowdStaysConsistent() {
  server::ServiceOptions o = Lively();
  o.bots.replies = false;
  QVERIFY(f.Start(o));
  ChatTestClient* a = f.InRoom("Zoe", kCharla);
  const QMap<QByteArray, QByteArray> palco = Members(a, "/Deportes/#Palco");
  const QMap<QByteArray, QByteArray> reservado = Members(a, "/Amistad/#Reservado");
  QCOMPARE(palco.size(), 10);
  QMap<QByteArray, QByteArray> members = Members(a, kCharla);
  QVERIFY(members.contains("Zoe"));

  constexpr int kTicks = 400;
  for (int i = 0; i < kTicks; ++i) {
    f.service->Life()->Tick();
    QCoreApplication::processEvents();
  }
  const QList<QByteArray> lines = a->Sync();

  // Replaying what the visitor saw on the first member list must give the
  // last one, and every message must come from someone present.
  int messages = 0, mentions = 0, joins = 0, parts = 0, renames = 0;
  for (const QByteArray& l : lines) {
    const qsizetype colon = l.indexOf(':');
    const QByteArray sender = l.left(colon);
    const QByteArray rest = l.mid(colon + 1);
    if (rest.startsWith("PRIVMSG " + kCharla + ":")) {
      QVERIFY2(members.contains(sender), l);
      ++messages;
      mentions += rest.contains("Zoe");
    } else if (rest.startsWith("RPL_JOIN " + kCharla + ":")) {
      const QList<QByteArray> who = rest.mid(10 + kCharla.size()).split(' ');
      QVERIFY2(who.size() == 2 && !members.contains(who[0]), l);
      members.insert(who[0], who[1]);
      ++joins;
    } else if (rest.startsWith("RPL_PART " + kCharla + ":")) {
      const QByteArray who = rest.mid(10 + kCharla.size());
      QVERIFY2(members.remove(who) == 1 && who != "Zoe", l);
      ++parts;
    } else if (rest.startsWith("RPL_NICK ")) {
      const QByteArray to = rest.mid(9);
      QVERIFY2(members.contains(sender) && !members.contains(to), l);
      members.insert(to, members.take(sender));
      ++renames;
    } else {
      QFAIL(l.constData());
    }
  }
  QCOMPARE(Members(a, kCharla), members);
  QVERIFY(messages + joins + parts + renames <= kTicks);
  QVERIFY(messages > 0 && mentions > 0 && joins > 0 && parts > 0 && renames > 0);
  // The full and the keyed channel keep their people (who may have changed
  // nick meanwhile, in another channel).
  auto types = [](const QMap<QByteArray, QByteArray>& m) {
    QList<QByteArray> t = m.values();
    std::sort(t.begin(), t.end());
    return t;
  };
  QCOMPARE(types(Members(a, "/Deportes/#Palco")), types(palco));
  QCOMPARE(types(Members(a, "/Amistad/#Reservado")), types(reservado));
}

void TestBots::timerDrivesTheCrowd_data() {
  QTest::addColumn<bool>("quiet");
  QTest::newRow("lively") << false;
  QTest::newRow("quiet") << true;
}

void TestBots::timerDrivesTheCrowd() {
  QFETCH(bool, quiet);
  server::ServiceOptions o = Lively();
  o.quiet = quiet;
  o.bots.tickMs = 20;
  QVERIFY(f.Start(o));
  ChatTestClient* a = f.InRoom("Zoe", kCharla);
  QTest::qWait(1500);
  QCOMPARE(a->Sync().isEmpty(), quiet);
}

QTEST_GUILESS_MAIN(TestBots)
#include "tst_bots.moc"
