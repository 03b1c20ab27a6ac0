/*
 * Collects requests for modal boxes and shows them from a zero timer. The public methods build a
 * Request and pass it to Enqueue, which schedules ShowQueued; that loop hands each one to
 * presenter_ and runs its callbacks once the box has closed. showing_ and scheduled_ keep Enqueue
 * from scheduling a call when one is pending or a box is open.
 */
#include "DialogQueue.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "Text.h"

namespace tertul {

DialogQueue::DialogQueue(QWidget* parent) : QObject(parent), parent_(parent) {
  // parent_ is read when a box is shown, not here; being a QPointer, it is null by then if the
  // parent has gone.
  presenter_ = [this](const Request& r) { return ShowBox(parent_, r); };
}

void DialogQueue::ShowError(const QByteArray& text, std::function<void()> after) {
  Request r;
  r.kind = Request::Error;
  r.title = QStringLiteral("Tertul");
  r.text = Shortened(text, kMaxTextBytes);
  r.after = std::move(after);
  Enqueue(std::move(r));
}

void DialogQueue::AskText(const QByteArray& prompt, int maxLength,
                          std::function<void(const QByteArray&)> accepted) {
  Request r;
  r.kind = Request::Prompt;
  r.title = QStringLiteral("Tertul");
  r.text = Shortened(prompt, kMaxTextBytes);
  r.maxLength = maxLength;
  r.accepted = std::move(accepted);
  Enqueue(std::move(r));
}

void DialogQueue::ShowInformation(const QString& title, const QByteArray& text) {
  Request r;
  r.kind = Request::Information;
  r.title = title;
  r.text = Shortened(text, kMaxTextBytes);
  Enqueue(std::move(r));
}

void DialogQueue::Enqueue(Request request) {
  // The open box has already left queue_, so 100 more can wait behind it. A refused request is
  // only counted; its callbacks do not run.
  if (static_cast<qsizetype>(queue_.size()) >= kMaxPending) {
    ++dropped_;
    return;
  }
  queue_.push_back(std::move(request));
  if (!showing_ && !scheduled_) {
    scheduled_ = true;
    QTimer::singleShot(0, this, &DialogQueue::ShowQueued);
  }
}

void DialogQueue::ShowQueued() {
  scheduled_ = false;
  // Callbacks run with showing_ false, so a request made by one schedules another call, which may
  // arrive inside the next box's event loop.
  if (showing_) return;
  QPointer<DialogQueue> alive(this);
  while (!queue_.empty()) {
    Request r = std::move(queue_.front());
    queue_.pop_front();
    showing_ = true;
    const std::optional<QByteArray> entered = presenter_(r);
    // The box's event loop may have destroyed this object. The callbacks below use only the local
    // r, so one of them may destroy it too.
    if (!alive) return;
    showing_ = false;
    if (r.after) r.after();
    if (r.accepted && entered) r.accepted(*entered);
    if (!alive) return;
    // With 103 requests arriving behind an open box, 100 wait and 3 are counted; the summary goes
    // straight into queue_ and this loop shows it last.
    if (queue_.empty() && dropped_ > 0) {
      Request summary;
      summary.kind = Request::Error;
      summary.title = QStringLiteral("Tertul");
      summary.text = Ui("Se han omitido ") + QByteArray::number(dropped_) + Ui(" avisos más del servidor.");
      dropped_ = 0;
      queue_.push_back(std::move(summary));
    }
  }
}

std::optional<QByteArray> DialogQueue::ShowBox(QWidget* parent, const Request& request) {
  if (request.kind == Request::Prompt) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(request.title);
    dialog.setLabelText(ToDisplay(request.text));
    // Like every box, the prompt is plain text, never markup.
    for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    dialog.setInputMode(QInputDialog::TextInput);
    // The entry is a room's key: it is not shown as typed.
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setTextValue(QString());
    if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setMaxLength(request.maxLength);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return FromDisplay(dialog.textValue());
  }
  QMessageBox box(request.kind == Request::Error ? QMessageBox::Critical : QMessageBox::Information, request.title,
                  QString(), QMessageBox::Ok, parent);
  // Set before the text, so that a message looking like markup is not taken for rich text.
  box.setTextFormat(Qt::PlainText);
  box.setText(ToDisplay(request.text));
  box.exec();
  return std::nullopt;
}

}  // namespace tertul
