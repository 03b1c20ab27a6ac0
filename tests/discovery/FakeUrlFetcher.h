#pragma once
// A UrlFetcher that serves pages from a table and records every address it
// was asked for.
#include <QByteArray>
#include <QList>
#include <QMap>

#include "Pages.h"

namespace tertul::test {

class FakeUrlFetcher : public UrlFetcher {
 public:
  // The body for an address; the query string is not part of the key, so
  // "http://h/x.js" also serves "http://h/x.js?t=123". Unknown addresses
  // give an empty text, as an unreachable host does.
  void Serve(const QByteArray& url, const QByteArray& body) { pages[url] = body; }

  QByteArray FetchUrl(const QByteArray& url) override {
    urls.append(url);
    const qsizetype query = url.indexOf('?');
    return pages.value(query >= 0 ? url.left(query) : url);
  }

  QMap<QByteArray, QByteArray> pages;
  QList<QByteArray> urls;
};

}  // namespace tertul::test
