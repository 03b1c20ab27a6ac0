#pragma once
// What the page reader does with one HTTP reply, whatever made it: the wait,
// the size cap, the redirect check, the whole-request bound and the verdict.
#include <QByteArray>
#include <QUrl>

#include "Pages.h"

class QNetworkReply;
class QTimer;

namespace tertul {

// The most a page may hold; the rest is not read.
constexpr qsizetype kMaxPageBody = 131073;

// Whether two addresses share scheme, host and port (the scheme's default
// port when none is given).
bool SameOrigin(const QUrl& a, const QUrl& b);

// Waits for the reply in a local event loop that lets socket and timer
// events run but no user input, and returns its body (an error page gives
// its body too) cut at its first 0x00 byte. At most kMaxPageBody bytes are
// read: the reply is aborted there and the page kept.
//
// A redirect the reply reports (its manager uses UserVerifiedRedirectPolicy)
// is allowed only within origin's scheme, host and port; one elsewhere
// aborts the reply and fails the page. wholeRequest, started by the caller,
// bounds the whole reply: when it fires first, the reply is aborted and the
// page fails. The page is ok when a 2xx response arrived whole, or up to the
// cap.
//
// Returns once the reply has finished; the caller deletes it. Nothing of the
// reading is left connected to the reply or the timer.
FetchResult ReadReply(QNetworkReply* reply, const QUrl& origin, QTimer& wholeRequest);

}  // namespace tertul
