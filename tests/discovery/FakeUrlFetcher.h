#pragma once
// A UrlFetcher that serves pages from a table and records every address it
// was asked for, with the deadline it was given.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QMap>

#include "Pages.h"

namespace tertul::test {

class FakeUrlFetcher : public UrlFetcher {
 public:
  // The body for an address; the query string is not part of the key, so
  // "http://h/x.js" also serves "http://h/x.js?t=123". Unknown addresses
  // fail with an empty text, as an unreachable host does.
  // ok false: the address answers with an error status and this body.
  void Serve(const QByteArray& url, const QByteArray& body, bool ok = true) { pages[url] = {body, ok}; }

  FetchResult Fetch(const QByteArray& url, QDeadlineTimer deadline) override {
    urls.append(url);
    deadlines.append(deadline);
    const qsizetype query = url.indexOf('?');
    return pages.value(query >= 0 ? url.left(query) : url);
  }

  QMap<QByteArray, FetchResult> pages;
  QList<QByteArray> urls;
  QList<QDeadlineTimer> deadlines;
};

}  // namespace tertul::test
