#include "ReplyReader.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace tertul {

namespace {

constexpr qsizetype kReadPiece = 1024;

// The body's array, kept from reply to reply on this thread: a page is read
// into the room an earlier one left instead of into a new array that grows
// with it, so a large page does not take fresh memory each time. It holds
// the last page read (at most about twice kMaxPageBody of room), and is
// used again only once no caller holds that page any more; a reading that
// starts while another waits (from a slot its event loop runs) gets its own.
thread_local QByteArray keptBody;

int PortOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

}  // namespace

bool SameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && PortOf(a) == PortOf(b);
}

FetchResult ReadReply(QNetworkReply* reply, const QUrl& origin, QTimer& wholeRequest) {
  QByteArray body = std::exchange(keptBody, QByteArray());
  // A page a caller still holds stays as it is: the array is shared, and
  // resizing it makes a new one.
  body.resize(0);
  // Every connection below has the loop as its context, so none outlives
  // this call: a signal the reply or the timer sends later reaches nothing.
  QEventLoop loop;
  bool full = false;
  auto readAvailable = [&] {
    // Straight into the body, as much as the reply says it has (a small
    // piece when it says nothing) until it has no more: a read of the whole
    // room would make an array of the cap's size at every arrival.
    for (qsizetype room = kMaxPageBody - body.size(); room > 0; room = kMaxPageBody - body.size()) {
      const qsizetype have = body.size();
      const qsizetype want = std::min<qint64>(room, std::max<qint64>(reply->bytesAvailable(), kReadPiece));
      body.resize(have + want);
      const qint64 got = reply->read(body.data() + have, want);
      body.resize(have + std::max<qint64>(got, 0));
      if (got < want) break;
    }
    if (body.size() >= kMaxPageBody && !full) {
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
  bool offOrigin = false;
  // A target with a scheme of its own keeps its scheme, host and port when
  // resolved (only its path changes), so it is compared as it stands.
  QObject::connect(reply, &QNetworkReply::redirected, &loop, [&](const QUrl& target) {
    if (target.scheme().isEmpty() ? SameOrigin(origin, origin.resolved(target)) : SameOrigin(origin, target)) {
      emit reply->redirectAllowed();
    } else {
      offOrigin = true;
      reply->abort();
    }
  });
  // The transfer timeout restarts with every byte; this one bounds the whole
  // request, so a page that trickles forever cannot hold the window either.
  bool expired = false;
  QObject::connect(&wholeRequest, &QTimer::timeout, &loop, [&] {
    expired = true;
    reply->abort();
  });
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  // An aborted reply (timeout) is closed and has nothing more to read.
  if (!full && reply->isOpen()) readAvailable();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // The transfer timeout and HTTP error statuses show as errors; the abort
  // at the size cap is ours and keeps the page.
  const bool ok =
      !expired && !offOrigin && (full || reply->error() == QNetworkReply::NoError) && status >= 200 && status < 300;

  const qsizetype zero = body.indexOf('\0');
  if (zero >= 0) body.truncate(zero);
  // A page that fills less than a quarter of the room gets an array of its
  // own size, so that a caller who keeps a short page does not keep the
  // room of a long one, and the room stays free for the next reply.
  if (body.size() < body.capacity() / 4) {
    QByteArray page(body.constData(), body.size());
    keptBody = std::move(body);
    return {page, ok};
  }
  keptBody = body;
  return {body, ok};
}

}  // namespace tertul
