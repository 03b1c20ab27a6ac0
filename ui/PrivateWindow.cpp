/*
 * Joins a transcript, a find bar and an input line into the window of one private conversation.
 * Enter in the input line is caught by the event filter, which has SendInputLine build a PRIVMSG
 * line and pass it to the send callback. Incoming text, the echo of sent text and the notices all
 * reach the transcript through Escriu, told apart by colour.
 */
#include "PrivateWindow.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>

#include "ChildFrame.h"
#include "FindBar.h"
#include "InputHistory.h"
#include "NickCompletion.h"
#include "Text.h"
#include "Transcript.h"
#include "Widgets.h"

namespace tertul {

PrivateWindow::PrivateWindow(const QByteArray& nick, const QByteArray& roomName,
                             WindowFactoryPort::PrivateCallbacks callbacks, std::function<int()> fontSize,
                             QWidget* parent)
    : QWidget(parent),
      nick_(nick),
      roomName_(roomName),
      callbacks_(std::move(callbacks)),
      fontSize_(std::move(fontSize)) {
  setObjectName(QStringLiteral("privateWindow"));
  transcript = new Transcript(this);
  transcript->setObjectName(QStringLiteral("transcript"));
  transcript->setFocusPolicy(Qt::ClickFocus);
  auto* input = new InputLine(this);
  input->onShortened = [this] { Escriu(ShortenedNotice(), colours::Green); };
  input->scrolls = transcript;
  inputLine = input;
  inputLine->setObjectName(QStringLiteral("inputLine"));
  // The filter sees Enter before the input line does; without it eventFilter would never run for
  // that widget.
  inputLine->installEventFilter(this);
  // Up and Down recall sent lines; Tab completes the partner's nick.
  history_ = new InputHistory(inputLine);
  // The function reads nick_ at each call, so completion follows a rename.
  new NickCompletion(inputLine, [this] { return QList<QByteArray>{nick_}; });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(transcript, 1);
  findBar = new FindBar(this, transcript, inputLine);
  layout->addWidget(findBar);
  layout->addWidget(inputLine);

  SetAccessibleText(transcript, QStringLiteral("Conversación"),
                    QStringLiteral("Los mensajes de la conversación privada"));
  SetAccessibleText(inputLine, QStringLiteral("Texto para enviar"),
                    QStringLiteral("Intro lo envía a la conversación privada"));

  // Focus given to the window lands in the input line, ready for typing.
  setFocusProxy(inputLine);
  setMinimumSize(200, 100);
  transcript->setMinimumHeight(kMinTranscriptHeight);
  resize(276, 109);
  tertul::SetCaption(this, nick_);
}

ChildFrame* PrivateWindow::Frame() const { return FrameOf(this); }

void PrivateWindow::BringToFront() { tertul::BringToFront(this); }

// The font size is asked for at each line, so a changed size applies from the next line on;
// without a function it is 8.
void PrivateWindow::Escriu(const QByteArray& text, Rgb colour) {
  transcript->AppendLine(text, colour, fontSize_ ? fontSize_() : 8, false);
}

void PrivateWindow::ShowIncoming(const QByteArray& text) { Escriu(text, colours::Red); }

// The notice comes first because it needs the old nick, which the assignment then replaces.
void PrivateWindow::RenamePartner(const QByteArray& newNick) {
  Escriu(" * " + nick_ + " cambia su nick por " + newNick, colours::Green);
  nick_ = newNick;
  tertul::SetCaption(this, nick_);
}

void PrivateWindow::ShowWhereabouts(const QByteArray& room) {
  Escriu(Ui("* Está en el canal: ") + room, colours::Purple);
}

void PrivateWindow::NotifyIgnored() { Escriu(" *** IGNORADO ***", colours::Green); }
void PrivateWindow::NotifyUnignored() { Escriu(" *** DESIGNORADO ***", colours::Green); }
void PrivateWindow::NotifyClosed() { Escriu(" *** Se ha cerrado la ventana ***", colours::Green); }

// The result of sending PART is ignored, so closing goes on even if it fails. The close callback
// comes last because it may destroy this window.
void PrivateWindow::OnCloseRequested() {
  if (!roomName_.isEmpty() && callbacks_.send) callbacks_.send(":PART " + roomName_);
  if (callbacks_.close) callbacks_.close(nick_);
}

void PrivateWindow::SendInputLine() {
  const QByteArray text = FromDisplay(inputLine->text());
  // The room, once set, takes the place of the nick as target: "hola" to Ana without a room gives
  // ":PRIVMSG Ana hola".
  const QByteArray line = ":PRIVMSG " + (roomName_.isEmpty() ? nick_ : roomName_) + " " + text;
  // On failure the text stays in the input line, so the user can send it again.
  if (!callbacks_.send || !callbacks_.send(line)) {
    Escriu(NotSentNotice(), colours::Green);
    return;
  }
  Escriu("> " + text, colours::Blue);
  // Record must come before clear, which empties the text it reads.
  history_->Record(inputLine->text());
  inputLine->clear();
}

bool PrivateWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == inputLine && IsEnter(event)) {
    SendInputLine();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tertul
