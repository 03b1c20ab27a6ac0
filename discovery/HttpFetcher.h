#pragma once
// One HTTP GET at a time, waited for in a local event loop that lets socket
// and timer events run but no user input.
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QUrl>

#include "Pages.h"
#include "ReplyReader.h"

namespace tertul {

class HttpFetcher : public UrlFetcher {
 public:
  // The most a page may hold; the rest is not read.
  static constexpr qsizetype kMaxBody = kMaxPageBody;
  static constexpr int kDefaultTimeoutMs = 10000;

  // timeoutMs bounds each request; a caller's deadline may end it sooner.
  explicit HttpFetcher(int timeoutMs = kDefaultTimeoutMs);

  // The body of the response (an error page gives its body), cut at its
  // first 0x00 byte; empty when the host cannot be reached or stays silent
  // until the timeout or the deadline. A redirect is followed only to the
  // same origin; one elsewhere is not read and fails the fetch. An expired
  // deadline sends nothing.
  FetchResult Fetch(const QByteArray& url, QDeadlineTimer deadline) override;

 private:
  QNetworkAccessManager manager_;
  int timeoutMs_;
};

}  // namespace tertul
