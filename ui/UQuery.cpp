/*
 * Runs one private conversation: a transcript above an input line. Enter in the input line is
 * caught by eventFilter, which has the text sent through the send callback and then echoed in
 * blue. Incoming text and notices also end in Escriu, differing in colour and wording. The
 * partner's nick and an optional room name are the shared state: the room, when there is one,
 * receives the messages and is left on closing.
 */
#include "UQuery.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>

#include "ChildFrame.h"
#include "Text.h"
#include "Transcript.h"

namespace tertul {

TFQuery::TFQuery(const QByteArray& nick, const QByteArray& roomName, WindowFactoryPort::QueryCallbacks callbacks,
                 std::function<int()> fontSize, QWidget* parent)
    : QWidget(parent),
      nick_(nick),
      roomName_(roomName),
      callbacks_(std::move(callbacks)),
      fontSize_(std::move(fontSize)) {
  setObjectName(QStringLiteral("FQuery"));
  RichEdit1 = new Transcript(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setFocusPolicy(Qt::ClickFocus);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(RichEdit1, 1);
  layout->addWidget(Edit1);

  setFocusProxy(Edit1);
  setMinimumSize(200, 100);
  resize(276, 109);
  tertul::SetCaption(this, nick_);
}

ChildFrame* TFQuery::Frame() const { return FrameOf(this); }

void TFQuery::BringToFront() { tertul::BringToFront(this); }

void TFQuery::Escriu(const QByteArray& text, Rgb colour) {
  // The size is asked for at each line, so a change applies to lines added later; without a
  // callback it is 8.
  RichEdit1->AppendLine(text, colour, fontSize_ ? fontSize_() : 8, false);
}

void TFQuery::ShowIncoming(const QByteArray& text) { Escriu(text, colours::Red); }

void TFQuery::RenamePartner(const QByteArray& newNick) {
  // Written before nick_ changes, because the notice needs the old nick.
  Escriu(" * " + nick_ + " cambia su nick por " + newNick, colours::Green);
  nick_ = newNick;
  tertul::SetCaption(this, nick_);
}

void TFQuery::ShowWhereabouts(const QByteArray& room) { Escriu(Ui("* Está en el canal: ") + room, colours::Purple); }

void TFQuery::NotifyIgnored() { Escriu(" *** IGNORADO ***", colours::Green); }
void TFQuery::NotifyUnignored() { Escriu(" *** DESIGNORADO ***", colours::Green); }
void TFQuery::NotifyClosed() { Escriu(" *** Se ha cerrado la ventana ***", colours::Green); }

void TFQuery::FormClose() {
  // PART goes out before the close callback, and only when the conversation has a room.
  if (!roomName_.isEmpty() && callbacks_.send) callbacks_.send(":PART " + roomName_);
  if (callbacks_.close) callbacks_.close(nick_);
}

void TFQuery::Edit1KeyPressEnter() {
  const QByteArray text = FromDisplay(Edit1->text());
  // With no room and nick Ana, "hola" becomes ":PRIVMSG Ana hola"; otherwise the room replaces the
  // nick.
  const QByteArray line = ":PRIVMSG " + (roomName_.isEmpty() ? nick_ : roomName_) + " " + text;
  if (callbacks_.send) callbacks_.send(line);
  Escriu("> " + text, colours::Blue);
  Edit1->clear();
}

bool TFQuery::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Edit1KeyPressEnter();
      // Consumes the key, so the line edit doesn't handle it too.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tertul
