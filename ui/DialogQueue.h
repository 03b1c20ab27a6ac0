#pragma once
// Modal boxes shown one at a time, in order, from the event loop.
//
// A box opened inside the socket's read handler would stop further read
// events until it closed (so PINGs would go unanswered), and boxes opened
// inside each other's event loops nest without bound under a flood of error
// replies. So a request only joins the queue; a queued call, run by the event
// loop, shows the boxes one after another, and frames keep being processed
// while a box is open.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

#include "Ports.h"

class QWidget;

namespace tertul {

class DialogQueue : public QObject, public DialogPort {
  Q_OBJECT
 public:
  struct Request {
    enum Kind { Error, Information, Prompt } kind = Error;
    QString title;
    QByteArray text;
    int maxLength = 0;
    std::function<void()> after;
    std::function<void(const QByteArray&)> accepted;
  };
  // Shows one request and returns once it has closed: the entered text for
  // an accepted prompt, nothing otherwise. Tests replace it.
  using Presenter = std::function<std::optional<QByteArray>(const Request&)>;

  explicit DialogQueue(QWidget* parent);

  // A box shows at most this many bytes of its text, then "…": laying out a
  // megabyte of text in a message box takes seconds.
  static constexpr qsizetype kMaxTextBytes = 2000;
  // Boxes waiting at most; a flood beyond that is counted, and one box says
  // how many were left out once the waiting ones have been seen.
  static constexpr qsizetype kMaxPending = 100;

  void ShowError(const QByteArray& text, std::function<void()> after = {}) override;
  void AskText(const QByteArray& prompt, int maxLength,
               std::function<void(const QByteArray&)> accepted) override;
  void ShowInformation(const QString& title, const QByteArray& text);

  void SetPresenter(Presenter presenter) { presenter_ = std::move(presenter); }
  qsizetype Pending() const { return static_cast<qsizetype>(queue_.size()); }
  bool Showing() const { return showing_; }

  // The real boxes.
  static std::optional<QByteArray> ShowBox(QWidget* parent, const Request& request);

 private:
  void Enqueue(Request request);
  void ShowQueued();

  QPointer<QWidget> parent_;
  Presenter presenter_;
  std::deque<Request> queue_;
  bool showing_ = false;
  bool scheduled_ = false;
  qint64 dropped_ = 0;
};

}  // namespace tertul
