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

namespace {

int PortOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

}  // namespace

bool SameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && PortOf(a) == PortOf(b);
}

HttpFetcher::HttpFetcher(int timeoutMs) : timeoutMs_(timeoutMs) {
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  // Each redirect is checked against the page's origin (see Fetch).
  manager_.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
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
  // A redirect is followed only within the page's own scheme, host and port:
  // otherwise a page could choose where the pages come from, and so which
  // chat server gets the user's nick and the access token. Loops still end
  // at the manager's redirect limit.
  const QUrl origin = request.url();
  bool offOrigin = false;
  QObject::connect(reply, &QNetworkReply::redirected, reply, [&, reply](const QUrl& target) {
    if (SameOrigin(origin, origin.resolved(target))) {
      emit reply->redirectAllowed();
    } else {
      offOrigin = true;
      reply->abort();
    }
  });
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
  const bool ok =
      !expired && !offOrigin && (full || reply->error() == QNetworkReply::NoError) && status >= 200 && status < 300;
  reply->deleteLater();

  const qsizetype zero = body.indexOf('\0');
  if (zero >= 0) body.truncate(zero);

  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return {body, ok};
}

}  // namespace tertul
