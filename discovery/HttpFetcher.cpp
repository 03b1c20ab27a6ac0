/*
 * Performs one blocking GET per call. Fetch settles a time limit, builds a request that bypasses
 * the cache and leaves cookies and credentials to manual handling, then hands the reply to
 * ReadReply, which waits, checks redirects and decides whether the page is ok. Calls share one
 * network manager.
 */
#include "HttpFetcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace tertul {

HttpFetcher::HttpFetcher(int timeoutMs) : timeoutMs_(timeoutMs) {
  // Applies to the whole application, not just to manager_.
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  // Each redirect is checked against the page's origin (see ReadReply).
  manager_.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

FetchResult HttpFetcher::Fetch(const QByteArray& url, QDeadlineTimer deadline) {
  // Runs before the limit is computed, so time spent here counts against the deadline.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // With timeoutMs_ 10000 and 3000 ms left, the request gets 3000; an expired deadline gives 0.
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

  QNetworkReply* reply = manager_.get(request);
  QTimer wholeRequest;
  wholeRequest.setSingleShot(true);
  wholeRequest.start(static_cast<int>(timeoutMs));
  // The requested URL stays the origin for each hop of a redirect chain.
  const FetchResult result = ReadReply(reply, request.url(), wholeRequest);
  reply->deleteLater();

  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return result;
}

}  // namespace tertul
