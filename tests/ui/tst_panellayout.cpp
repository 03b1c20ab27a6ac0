// The main window's size and its panel on real widgets: the default size
// within the screen, the panel's controls apart and whole at every width
// from the minimum up, and the channel box's own texts whole at the default
// size. CTest runs it also on a 1280 × 900 screen at scale factors 1.5 and 2.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <memory>

#include "Fakes.h"
#include "MainPanel.h"
#include "MainWindow.h"
#include "NickEdit.h"
#include "Text.h"
#include "Widgets.h"

using namespace tertul;

namespace {

// The width a line edit has for its text: its own, less its frame and the two
// pixels it keeps free on either side.
int TextRoom(const QLineEdit* edit) {
  const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
  const QMargins margins = edit->textMargins();
  return edit->width() - 2 * frame - 4 - margins.left() - margins.right();
}

// A caption as drawn: without its access key marker.
QString Drawn(QString caption) { return caption.remove(QLatin1Char('&')); }

// A control's name in a message: its object name, or a label's caption.
QString NameOf(const QWidget* control) {
  if (!control->objectName().isEmpty()) return control->objectName();
  const auto* label = qobject_cast<const QLabel*>(control);
  return label ? Drawn(label->text()) : QString::fromLatin1(control->metaObject()->className());
}

// Trailing spaces are not seen.
QString Seen(QString text) {
  while (text.endsWith(QLatin1Char(' '))) text.chop(1);
  return text;
}

}  // namespace

class TestPanelLayout : public QObject {
  Q_OBJECT

  std::unique_ptr<MainWindow> form;

  QList<QWidget*> Controls() const {
    return {form->nickLabel,       form->nickEdit,       form->connectButton, form->categoryLabel,
            form->categoryCombo,   form->channelLabel,   form->channelCombo,  form->joinButton,
            form->userSearchLabel, form->userSearchEdit, form->searchButton};
  }

 private slots:
  void init() {
    form = std::make_unique<MainWindow>(test::TestConfig());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }
  void cleanup() { form.reset(); }

  void defaultSizeFitsTheScreen() {
    // A window manager frames the window a moment after it is shown; without
    // one the frame stays as it is.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
      (void)QTest::qWaitFor([this] { return form->frameGeometry() != form->geometry(); }, 3000);
    const QRect room = form->screen()->availableGeometry();
    QVERIFY2(room.contains(QRect(room.topLeft(), form->frameGeometry().size())),
             qPrintable(QStringLiteral("window %1x%2 with its frame, screen %3x%4")
                            .arg(form->frameGeometry().width())
                            .arg(form->frameGeometry().height())
                            .arg(room.width())
                            .arg(room.height())));
    QVERIFY(form->width() >= form->minimumWidth());
    // Room is left for child windows.
    QVERIFY(form->mdiArea->height() >= 200);
  }

  // Widths the window is asked to take: 0 for the smallest it allows, -1 for
  // its default.
  void controlsNeitherOverlapNorClip_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("less than the minimum") << 300;
    QTest::newRow("minimum") << 0;
    QTest::newRow("the design's width") << 569;
    QTest::newRow("default") << -1;
    QTest::newRow("wide") << 800;
    QTest::newRow("very wide") << 1600;
  }
  void controlsNeitherOverlapNorClip() {
    QFETCH(int, width);
    const int wanted = width == 0 ? form->minimumWidth() : width < 0 ? form->width() : width;
    form->resize(wanted, form->height());
    QTRY_COMPARE(form->width(), std::max(wanted, form->minimumWidth()));
    QApplication::processEvents();

    const QList<QWidget*> controls = Controls();
    // The panel is not cut off by the window.
    const QRect panelInWindow(form->panel->mapTo(form.get(), QPoint(0, 0)), form->panel->size());
    QVERIFY2(form->rect().contains(panelInWindow),
             qPrintable(QStringLiteral("panel right edge %1 of %2").arg(panelInWindow.right()).arg(form->width())));
    for (qsizetype i = 0; i < controls.size(); ++i) {
      QWidget* c = controls[i];
      const QString name = NameOf(c);
      QVERIFY2(form->panel->rect().contains(c->geometry()), qPrintable(name + QStringLiteral(" outside the panel")));
      for (qsizetype j = i + 1; j < controls.size(); ++j) {
        QVERIFY2(!c->geometry().intersects(controls[j]->geometry()),
                 qPrintable(name + QStringLiteral(" overlaps ") + NameOf(controls[j]) + QStringLiteral(" at width ") +
                            QString::number(form->width())));
      }
      QVERIFY2(c->width() >= c->minimumWidth(), qPrintable(name));
    }
    // Captions are drawn whole.
    for (const QLabel* label :
         {form->nickLabel, form->categoryLabel, form->channelLabel, static_cast<QLabel*>(form->userSearchLabel)}) {
      QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(Drawn(label->text())),
               qPrintable(label->text()));
    }
    for (const QAbstractButton* button :
         {static_cast<QAbstractButton*>(form->connectButton), static_cast<QAbstractButton*>(form->joinButton),
          static_cast<QAbstractButton*>(form->searchButton)}) {
      const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
      QVERIFY2(button->width() >= button->fontMetrics().horizontalAdvance(Drawn(button->text())) + margin,
               qPrintable(button->objectName()));
    }
  }

  void channelBoxShowsItsTextsWhole_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("connecting") << Ui(channelbox::kConnecting);
    QTest::newRow("disconnected") << Ui(channelbox::kDisconnected);
    QTest::newRow("reading categories") << Ui(channelbox::kReadingCategories);
    QTest::newRow("reading channels") << Ui(channelbox::kReadingChannels);
    QTest::newRow("choose a channel") << Ui(channelbox::kChooseChannel);
    QTest::newRow("choose a category") << Ui(channelbox::kChooseCategory);
  }
  void channelBoxShowsItsTextsWhole() {
    QFETCH(QByteArray, text);
    form->SetChannelText(text);
    QApplication::processEvents();
    const QLineEdit* edit = form->channelCombo->lineEdit();
    QCOMPARE(edit->text(), ToDisplay(text));
    const int needed = edit->fontMetrics().horizontalAdvance(Seen(edit->text()));
    QVERIFY2(needed <= TextRoom(edit), qPrintable(QStringLiteral("needs %1 px, has %2 (window %3 wide, screen %4)")
                                                      .arg(needed)
                                                      .arg(TextRoom(edit))
                                                      .arg(form->width())
                                                      .arg(form->screen()->availableGeometry().width())));
  }
};

QTEST_MAIN(TestPanelLayout)
#include "tst_panellayout.moc"
