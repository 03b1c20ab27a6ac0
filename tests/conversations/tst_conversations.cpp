// The conversation handlers reached from the dispatcher.
#include <QTest>

#include "Conversations.h"
#include "Fakes.h"

using namespace tertul;
using namespace tertul::test;

// Feeds server lines through the dispatcher to the real handlers and checks the client state, the
// fake main window and what was sent.
class TestConversations : public QObject {
  Q_OBJECT
 private slots:
  // A nick line changes the own nick when it comes from "servidor" or from the exact own nick. The
  // last two rows have other senders, so neither the state nor the field may change.
  void ownNickIsConfirmed_data() {
    QTest::addColumn<QByteArray>("ownNick");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expectedOwnNick");
    QTest::addColumn<bool>("shownInField");
    QTest::newRow("login confirms") << QByteArray() << QByteArray("servidor:RPL_NICK Luis") << QByteArray("Luis") << true;
    QTest::newRow("own change") << QByteArray("Luis") << QByteArray("Luis:RPL_NICK Luisito") << QByteArray("Luisito")
                                << true;
    QTest::newRow("server renames") << QByteArray("Luis") << QByteArray("servidor:RPL_NICK Invitado7")
                                    << QByteArray("Invitado7") << true;
    QTest::newRow("another user") << QByteArray("Luis") << QByteArray("Ana:RPL_NICK Anita") << QByteArray("Luis")
                                  << false;
    QTest::newRow("case matters") << QByteArray("Luis") << QByteArray("luis:RPL_NICK Otro") << QByteArray("Luis")
                                  << false;
  }

  void ownNickIsConfirmed() {
    QFETCH(QByteArray, ownNick);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expectedOwnNick);
    QFETCH(bool, shownInField);
    TestClient t(ConversationHandlers());
    t.state.OwnNick = ownNick;
    // The field starts as a login leaves it, nick and password together and masked. Confirmation
    // must replace the text with the bare nick and lift the mask.
    t.main.nick = "Luis:secreto";
    t.main.masked = true;
    t.Receive(line);
    QCOMPARE(t.state.OwnNick, expectedOwnNick);
    QCOMPARE(t.main.confirmed.size(), shownInField ? 1 : 0);
    if (shownInField) {
      QCOMPARE(t.main.nick, expectedOwnNick);
      QVERIFY(!t.main.masked);
    }
  }

  void loginThenCategories() {
    // The confirmed nick is what lets RPL_STATSCOUNT ask for the categories.
    TestClient t(ConversationHandlers());
    // The own nick is still empty here, so the count must send nothing. The same line after the
    // confirmation sends LIST with that nick as its prefix.
    t.Receive("servidor:RPL_STATSCOUNT 10");
    QVERIFY(t.socket.Lines().isEmpty());
    t.Receive("servidor:RPL_NICK Luis");
    t.Receive("servidor:RPL_STATSCOUNT 10");
    QCOMPARE(t.socket.Lines(), QList<QByteArray>{"Luis:LIST"});
  }
};

QTEST_GUILESS_MAIN(TestConversations)
#include "tst_conversations.moc"
