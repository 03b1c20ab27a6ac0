#include "HttpFetcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace tertul {

HttpFetcher::HttpFetcher(int timeoutMs) : timeoutMs_(timeoutMs) {
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  manager_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

FetchResult HttpFetcher::Fetch(const QByteArray& url, QDeadlineTimer deadline) {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  const qint64 timeoutMs = deadline.isForever() ? timeoutMs_ : std::min<qint64>(timeoutMs_, deadline.remainingTime());
  if (timeoutMs <= 0) return {};

  QNetworkRequest request(QUrl::fromEncoded(url, QUrl::TolerantMode));
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Tertul/0.27 (Windows NT 5.1; U)"));
  request.setRawHeader("Pragma", "no-cache");
  request.setRawHeader("Cache-Control", "no-cache");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  request.setTransferTimeout(static_cast<int>(timeoutMs));

  QByteArray body;
  QNetworkReply* reply = manager_.get(request);
  QEventLoop loop;
  bool full = false;
  auto readAvailable = [&] {
    const qsizetype room = kMaxBody - body.size();
    if (room > 0) body += reply->read(room);
    if (body.size() >= kMaxBody && !full) {
      full = true;
      reply->abort();
    }
  };
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, readAvailable);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The transfer timeout restarts with every byte; this one bounds the whole
  // request, so a page that trickles forever cannot hold the window either.
  QTimer wholeRequest;
  wholeRequest.setSingleShot(true);
  bool expired = false;
  QObject::connect(&wholeRequest, &QTimer::timeout, reply, [&] {
    expired = true;
    reply->abort();
  });
  wholeRequest.start(static_cast<int>(timeoutMs));
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  // An aborted reply (timeout) is closed and has nothing more to read.
  if (!full && reply->isOpen()) readAvailable();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // The transfer timeout and HTTP error statuses show as errors; the abort
  // at the size cap is ours and keeps the page.
  const bool ok = !expired && (full || reply->error() == QNetworkReply::NoError) && status >= 200 && status < 300;
  reply->deleteLater();

  const qsizetype zero = body.indexOf('\0');
  if (zero >= 0) body.truncate(zero);

  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return {body, ok};
}

}  // namespace tertul
