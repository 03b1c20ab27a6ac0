// Links in the transcript: which text is a link (hostile text included),
// how links are drawn, hovered, clicked and copied.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "ContextMenu.h"
#include "DialogQueue.h"
#include "FakeUrlOpener.h"
#include "Text.h"
#include "Transcript.h"
#include "TranscriptLinks.h"
#include "UrlOpener.h"

using namespace tertul;

namespace {

// The links of a text as the texts they are drawn over.
QStringList LinkTexts(const QByteArray& text) {
  QStringList found;
  for (const LinkSpan& link : FindLinks(text)) found.append(QString::fromLatin1(text.mid(link.start, link.length)));
  return found;
}

// A transcript in a window of its own, shown and exposed.
struct Shown {
  Transcript view;
  Shown() {
    view.resize(372, 162);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
  }
};

// The row of a one-line transcript's text and the x of a byte offset in it,
// at the font size lines are written in.
int Row(const Transcript& view) {
  QFont font = view.font();
  font.setPointSize(8);
  return QFontMetrics(font).lineSpacing() / 2;
}

QFontMetrics Metrics(const Transcript& view) {
  QFont font = view.font();
  font.setPointSize(8);
  return QFontMetrics(font);
}

// The left edge of a character of a one-line transcript, and its middle.
int LeftOf(const Transcript& view, const QByteArray& text, qsizetype offset) {
  return 2 + Metrics(view).horizontalAdvance(QString::fromLatin1(text.left(offset)));
}

int XOf(const Transcript& view, const QByteArray& text, qsizetype offset) {
  return LeftOf(view, text, offset) + Metrics(view).horizontalAdvance(QString::fromLatin1(text.mid(offset, 1))) / 2;
}

bool Greenish(const QColor& c) { return c.green() - c.red() > 60 && c.green() - c.blue() > 60; }
bool Reddish(const QColor& c) { return c.red() - c.green() > 60 && c.red() - c.blue() > 60; }

// The texts of the context menu's items, choosing the one named trigger.
QStringList ContextMenu(Transcript& view, QContextMenuEvent::Reason reason, QPoint at, const QString& trigger = {}) {
  return test::OpenContextMenu(view, reason, at, trigger).texts;
}

const QString kCopyAddress = QStringLiteral("Copiar la dirección del enlace");

}  // namespace

class TestTranscriptLinks : public QObject {
  Q_OBJECT

 private slots:
  // What a line's text makes a link: exactly the address characters of an
  // http, https or www. address standing as a word of its own, never any
  // other scheme, never beyond a control character, markup or a letter the
  // address cannot hold, and never more than kMaxLinkBytes.
  void findsLinks_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("links");
    const auto none = QStringList{};
    QTest::newRow("http") << QByteArray("mira http://example.org/a?b=c#d ya")
                          << QStringList{"http://example.org/a?b=c#d"};
    QTest::newRow("https") << QByteArray("https://example.org") << QStringList{"https://example.org"};
    QTest::newRow("www") << QByteArray("en www.example.org/x.") << QStringList{"www.example.org/x"};
    QTest::newRow("scheme in capitals") << QByteArray("HTTP://EXAMPLE.ORG") << QStringList{"HTTP://EXAMPLE.ORG"};
    QTest::newRow("port") << QByteArray("http://127.0.0.1:8080/") << QStringList{"http://127.0.0.1:8080/"};
    QTest::newRow("two") << QByteArray("http://a.example y www.b.example")
                         << QStringList{"http://a.example", "www.b.example"};
    QTest::newRow("sentence punctuation stays out") << QByteArray("(ver http://a.example/x), http://b.example!")
                                                    << QStringList{"http://a.example/x", "http://b.example"};
    QTest::newRow("balanced brackets stay in")
        << QByteArray("http://a.example/w/Foo_(bar)") << QStringList{"http://a.example/w/Foo_(bar)"};
    QTest::newRow("in quotes") << QByteArray("\"http://a.example\" 'www.b.example'")
                               << QStringList{"http://a.example", "www.b.example"};
    QTest::newRow("followed by a control character") << QByteArray(
                                                            "http://a.example\x03"
                                                            "4rojo\x02")
                                                     << QStringList{"http://a.example"};
    QTest::newRow("control character inside") << QByteArray(
                                                     "http://a.\x0f"
                                                     "example")
                                              << QStringList{"http://a"};
    QTest::newRow("markup") << QByteArray("<a href=\"javascript:alert(1)\">http://a.example</a>")
                            << QStringList{"http://a.example"};
    QTest::newRow("markup with a different target")
        << QByteArray("<a href=\"http://evil.example\">http://good.example</a>")
        << QStringList{"http://evil.example", "http://good.example"};
    QTest::newRow("file") << QByteArray("file:///etc/passwd file://host/x") << none;
    QTest::newRow("javascript") << QByteArray("javascript:alert(1) javascript://http://x.example") << none;
    QTest::newRow("data") << QByteArray("data:text/html,<b>http</b> data:http://x.example") << none;
    QTest::newRow("other schemes") << QByteArray("ftp://a.example mailto:a@b.example irc://a.example") << none;
    QTest::newRow("http inside a word") << QByteArray("xhttp://a.example nohttps://b.example awww.c.example") << none;
    QTest::newRow("http after a letter with an accent") << QByteArray("\xe9http://a.example") << none;
    QTest::newRow("www inside an address") << QByteArray("ftp://a.example/www.b.example") << none;
    QTest::newRow("no host") << QByteArray("http:// https:///x www. http://-a.example http://.a") << none;
    QTest::newRow("user name before the host") << QByteArray("http://bank.example@evil.example/") << none;
    QTest::newRow("letters an address cannot hold") << QByteArray("http://caf\xe9.example") << none;
    QTest::newRow("ends before a symbol") << QByteArray("http://a.example\xbb") << QStringList{"http://a.example"};
    QTest::newRow("bad percent escape") << QByteArray("http://a.example/%zz") << none;
    QTest::newRow("just the scheme") << QByteArray("http") << none;
    QTest::newRow("empty") << QByteArray() << none;
    QTest::newRow("longest") << "http://a.example/" + QByteArray(kMaxLinkBytes - 17, 'x')
                             << QStringList{"http://a.example/" + QString(kMaxLinkBytes - 17, 'x')};
    QTest::newRow("one byte too long") << "http://a.example/" + QByteArray(kMaxLinkBytes - 16, 'x') << none;
    QTest::newRow("100,000 characters") << "http://a.example/" + QByteArray(100000, 'x') + " www.b.example"
                                        << QStringList{"www.b.example"};
    QTest::newRow("100,000 characters with addresses inside")
        << "http://a.example/" + QByteArray(50000, 'x') + "(www.b.example)" + QByteArray(50000, 'y') << none;
  }

  void findsLinks() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, links);
    QCOMPARE(LinkTexts(text), links);
  }

  // What a link opens is its text, with "http://" before www.
  void addresses_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("address");
    QTest::newRow("http") << QByteArray("http://a.example/x?y") << QStringLiteral("http://a.example/x?y");
    QTest::newRow("www") << QByteArray("www.a.example/x") << QStringLiteral("http://www.a.example/x");
    QTest::newRow("WWW") << QByteArray("WWW.A.EXAMPLE") << QStringLiteral("http://WWW.A.EXAMPLE");
  }

  void addresses() {
    QFETCH(QByteArray, text);
    QFETCH(QString, address);
    const std::vector<LinkSpan> links = FindLinks(text);
    QCOMPARE(links.size(), size_t(1));
    QCOMPARE(LinkAddress(text, links[0]), address);
    const QUrl url = WebUrl(address);
    QVERIFY(url.isValid());
    QCOMPARE(url, QUrl(address));
  }

  // Only http and https URLs with a host are handed to the browser.
  void webUrls_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("http") << QStringLiteral("http://a.example/") << true;
    QTest::newRow("https") << QStringLiteral("https://a.example") << true;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("data") << QStringLiteral("data:text/html,x") << false;
    QTest::newRow("no host") << QStringLiteral("http:///x") << false;
    QTest::newRow("relative") << QStringLiteral("www.a.example") << false;
    QTest::newRow("empty") << QString() << false;
  }

  void webUrls() {
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(WebUrl(address).isValid(), valid);
  }

  // Only http and https addresses reach the opener; anything else, and an
  // address no browser could be started for, ends in an error box.
  void opensOnlyWebAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("handedOver");
    QTest::addColumn<bool>("starts");
    QTest::newRow("opened") << QStringLiteral("https://a.example/") << true << true;
    QTest::newRow("no browser") << QStringLiteral("https://a.example/") << true << false;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false << true;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false << true;
  }

  void opensOnlyWebAddresses() {
    QFETCH(QString, address);
    QFETCH(bool, handedOver);
    QFETCH(bool, starts);
    test::RecordingUrlOpener opener;
    opener.starts = starts;
    QWidget parent;
    DialogQueue dialogs(&parent);
    QList<DialogQueue::Request> shown;
    dialogs.SetPresenter([&shown](const DialogQueue::Request& r) {
      shown.append(r);
      return std::nullopt;
    });
    OpenWebAddress(opener, dialogs, address);
    QCOMPARE(opener.opened, handedOver ? QList<QUrl>{QUrl(address)} : QList<QUrl>{});
    QCoreApplication::processEvents();
    QTRY_COMPARE(shown.size(), handedOver && starts ? 0 : 1);
    if (!shown.isEmpty()) {
      QCOMPARE(shown[0].kind, DialogQueue::Request::Error);
      QCOMPARE(shown[0].text, Ui("No se ha podido abrir el navegador con la dirección:\n") + address.toLatin1());
    }
  }

  // A stretch of a long line has the links the whole line has there, and
  // none that reach out of it.
  void stretchOfALongLine() {
    QByteArray line;
    for (int i = 0; i < 2000; ++i) line += "palabra http://a.example/" + QByteArray::number(i) + " ";
    const std::vector<LinkSpan> all = FindLinks(line);
    QCOMPARE(all.size(), size_t(2000));
    const qsizetype from = all[700].start + 3;
    const qsizetype length = all[900].End() - from;
    std::vector<LinkSpan> expected(all.begin() + 701, all.begin() + 901);
    QCOMPARE(FindLinksIn(line, from, length), expected);
    QVERIFY(FindLinksIn(line, all[5].start, all[5].length - 1).empty());
  }

  // Links are drawn underlined in the palette's link colour; the rest of
  // the line keeps its own colour.
  void drawnInTheLinkColour() {
    Shown shown;
    Transcript& view = shown.view;
    QPalette palette = view.palette();
    palette.setColor(QPalette::Link, QColor(0, 200, 0));
    view.setPalette(palette);
    const QByteArray text = "WWWWWWWW http://wwwwwwww.example WWWWWWWW";
    view.AppendLine(text, colours::Red, 8);
    view.Flush();
    const QImage image = view.viewport()->grab().toImage();
    const int linkStart = LeftOf(view, text, 9), linkEnd = LeftOf(view, text, 32);
    int green = 0, red = 0, greenOutside = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (Greenish(c) && (x < linkStart - 1 || x > linkEnd + 1)) ++greenOutside;
        if (Greenish(c)) ++green;
        if (Reddish(c) && x > linkStart + 1 && x < linkEnd - 1) ++red;
      }
    }
    QVERIFY(green > 0);
    QCOMPARE(greenOutside, 0);
    QCOMPARE(red, 0);
    // The underline: a row of the link's colour all along it, below the text.
    bool underlined = false;
    for (int y = 0; y < image.height() && !underlined; ++y) {
      int run = 0;
      for (int x = linkStart; x <= linkEnd; ++x) {
        const QColor c = image.pixelColor(x, y);
        run = Greenish(c) ? run + 1 : 0;
        if (run > (linkEnd - linkStart) * 3 / 4) underlined = true;
      }
    }
    QVERIFY(underlined);
  }

  // The pointer is a pointing hand over a link and the text cursor elsewhere;
  // a click on a link asks for its address to open, a drag over it selects.
  void hoverAndClick() {
    Shown shown;
    Transcript& view = shown.view;
    const QByteArray text = "mira www.a.example/x ya";
    view.AppendLine(text, colours::Black, 8);
    view.Flush();
    QWidget* port = view.viewport();
    const QPoint onLink(XOf(view, text, 8), Row(view));
    const QPoint offLink(XOf(view, text, 1), Row(view));
    const QPoint pastTheEnd(port->width() - 5, Row(view));
    QSignalSpy opened(&view, &Transcript::LinkActivated);

    QTest::mouseMove(port, onLink);
    QCOMPARE(port->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(port, offLink);
    QCOMPARE(port->cursor().shape(), Qt::IBeamCursor);
    QTest::mouseMove(port, pastTheEnd);
    QCOMPARE(port->cursor().shape(), Qt::IBeamCursor);

    QTest::mouseClick(port, Qt::LeftButton, {}, offLink);
    QTest::mouseClick(port, Qt::LeftButton, {}, pastTheEnd);
    QCOMPARE(opened.size(), 0);
    QTest::mouseClick(port, Qt::LeftButton, {}, onLink);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0][0].toString(), QStringLiteral("http://www.a.example/x"));

    // A drag that starts on the link selects instead.
    QTest::mousePress(port, Qt::LeftButton, {}, onLink);
    QTest::mouseMove(port, offLink);
    QTest::mouseRelease(port, Qt::LeftButton, {}, offLink);
    QVERIFY(view.HasSelection());
    QCOMPARE(opened.size(), 1);
    // So does a shift-click.
    QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, onLink);
    QCOMPARE(opened.size(), 1);
  }

  // The context menu over a link copies its address; from the keyboard, the
  // link the selection is in. Elsewhere the menu is as before.
  void contextMenuCopiesTheAddress() {
    Shown shown;
    Transcript& view = shown.view;
    const QByteArray text = "mira www.a.example/x ya";
    view.AppendLine(text, colours::Black, 8);
    view.Flush();
    const QPoint onLink(XOf(view, text, 8), Row(view));
    const QPoint offLink(XOf(view, text, 1), Row(view));

    QGuiApplication::clipboard()->clear();
    QStringList items = ContextMenu(view, QContextMenuEvent::Mouse, onLink, kCopyAddress);
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0], kCopyAddress);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://www.a.example/x"));

    QCOMPARE(ContextMenu(view, QContextMenuEvent::Mouse, offLink).size(), 2);
    QCOMPARE(ContextMenu(view, QContextMenuEvent::Keyboard, QPoint(5, 5)).size(), 2);

    view.Select({0, 7}, {0, 9});
    QGuiApplication::clipboard()->clear();
    items = ContextMenu(view, QContextMenuEvent::Keyboard, QPoint(5, 5), kCopyAddress);
    QCOMPARE(items.value(0), kCopyAddress);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://www.a.example/x"));
    view.Select({0, 0}, {0, 4});
    QCOMPARE(ContextMenu(view, QContextMenuEvent::Keyboard, QPoint(5, 5)).size(), 2);
  }

  // Links are found as lines come into view, over what is laid out: a line
  // of a megabyte full of addresses, or one that is a single address, shows
  // its links at its start without the whole line being searched.
  void giantLines_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("linkAtStart");
    QByteArray many;
    while (many.size() < 1024 * 1024) many += "http://a.example/ ";
    QTest::newRow("many addresses") << many << true;
    QTest::newRow("one address too long") << "http://a.example/" + QByteArray(1024 * 1024, 'x') << false;
  }

  void giantLines() {
    QFETCH(QByteArray, text);
    QFETCH(bool, linkAtStart);
    Shown shown;
    Transcript& view = shown.view;
    view.AppendLine(text, colours::Black, 8);
    view.ScrollToTop();
    view.Flush();
    QTest::mouseMove(view.viewport(), QPoint(XOf(view, text, 3), Row(view)));
    QCOMPARE(view.viewport()->cursor().shape(), linkAtStart ? Qt::PointingHandCursor : Qt::IBeamCursor);
  }
};

QTEST_MAIN(TestTranscriptLinks)
#include "tst_transcriptlinks.moc"
