#include "TranscriptLinks.h"

#include <algorithm>
#include <array>

#include "TranscriptLines.h"

namespace tertul {
namespace {

enum : quint8 {
  kAddress = 1,    // may be part of an address
  kWord = 2,       // a letter or digit: an address may not start right after it nor end right before it
  kOpensLink = 4,  // an address may start right after it
  kTrailing = 8,   // taken off the end of an address: punctuation after it in a sentence
  kHost = 16,      // may be part of a host name
};

const std::array<quint8, 256>& Classes() {
  static const std::array<quint8, 256> table = [] {
    std::array<quint8, 256> t{};
    const QString& shown = ByteCharacters();
    for (int b = 0; b < 256; ++b) {
      quint8 c = 0;
      if (b > 0x20 && b < 0x7F && !QByteArrayView("<>\"'`{}|\\^").contains(char(b))) c |= kAddress;
      if (shown[b].isLetterOrNumber() || b == '_') c |= kWord;
      if (!(c & kAddress) || QByteArrayView("([*=,;!").contains(char(b))) c |= kOpensLink;
      if (QByteArrayView(".,;:!?*").contains(char(b))) c |= kTrailing;
      if ((b < 0x80 && shown[b].isLetterOrNumber()) || b == '-' || b == '.') c |= kHost;
      // A letter or digit never opens a link: "xhttp://" is a word, not an address.
      if (c & kWord) c &= quint8(~kOpensLink);
      t[b] = c;
    }
    return t;
  }();
  return table;
}

bool StartsWithNoCase(QByteArrayView text, qsizetype at, QByteArrayView prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (qsizetype i = 0; i < prefix.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The length of the scheme or www. prefix an address starts with at `at`, 0
// when none does.
qsizetype PrefixAt(QByteArrayView text, qsizetype at) {
  const char c = text[at];
  if (c == 'h' || c == 'H') {
    if (StartsWithNoCase(text, at, "http://")) return 7;
    if (StartsWithNoCase(text, at, "https://")) return 8;
  } else if (c == 'w' || c == 'W') {
    if (StartsWithNoCase(text, at, "www.")) return 4;
  }
  return 0;
}

// Whether [from, to) after a prefix of prefixLength starts with a host name
// (and an optional port): letters, digits, dots and hyphens, starting with a
// letter or digit, up to the path. A user name before the host ("@") is
// refused: "http://bank.example@elsewhere" would not go where it seems to.
bool HasHost(QByteArrayView text, qsizetype from, qsizetype to, qsizetype prefixLength) {
  const auto& classes = Classes();
  const qsizetype hostStart = from + (prefixLength == 4 ? 0 : prefixLength);
  qsizetype at = from + prefixLength;  // after "www." the host goes on; after "//" it begins
  if (at >= to || !(classes[quint8(text[at])] & kHost) || text[at] == '-' || text[at] == '.') return false;
  while (at < to && (classes[quint8(text[at])] & kHost)) ++at;
  if (at < to && text[at] == ':') {
    const qsizetype port = ++at;
    while (at < to && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == port) return false;
  }
  return at > hostStart && (at == to || text[at] == '/' || text[at] == '?' || text[at] == '#');
}

}  // namespace

std::vector<LinkSpan> FindLinks(QByteArrayView text) { return FindLinksIn(text, 0, text.size()); }

std::vector<LinkSpan> FindLinksIn(QByteArrayView line, qsizetype from, qsizetype length) {
  std::vector<LinkSpan> links;
  from = std::clamp<qsizetype>(from, 0, line.size());
  const qsizetype end = std::clamp<qsizetype>(from + length, from, line.size());
  const auto& classes = Classes();
  const auto cls = [&](qsizetype i) { return classes[quint8(line[i])]; };
  // A link that ends inside the stretch starts at most kMaxLinkBytes before
  // its end; one that reaches past its end is not kept.
  qsizetype at = std::max<qsizetype>(0, from - kMaxLinkBytes);
  while (at < end) {
    const qsizetype prefix = (at == 0 || (cls(at - 1) & kOpensLink)) ? PrefixAt(line, at) : 0;
    if (prefix == 0) {
      ++at;
      continue;
    }
    // The run of address characters, counted only as far as a link may go.
    const qsizetype limit = std::min(line.size(), at + kMaxLinkBytes + 1);
    qsizetype stop = at;
    qsizetype opened = 0, closed = 0, openedSquare = 0, closedSquare = 0;
    while (stop < limit && (cls(stop) & kAddress)) {
      switch (line[stop]) {
        case '(': ++opened; break;
        case ')': ++closed; break;
        case '[': ++openedSquare; break;
        case ']': ++closedSquare; break;
        default: break;
      }
      ++stop;
    }
    const bool tooLong = stop - at > kMaxLinkBytes;
    // An address followed by a letter is cut where it shows as one, so it
    // is not taken: "http://café.example" is not "http://caf".
    const bool cutShort = stop < line.size() && (cls(stop) & kWord);
    if (tooLong || cutShort) {
      // Skip the rest of the run (as far as the stretch goes); nothing
      // inside it starts a link.
      while (stop < end && (cls(stop) & kAddress)) ++stop;
      at = stop;
      continue;
    }
    // Sentence punctuation and unbalanced closing brackets stay outside.
    qsizetype last = stop;
    for (;;) {
      const char c = line[last - 1];
      if (last > at + prefix && (cls(last - 1) & kTrailing)) {
        --last;
      } else if (c == ')' && closed > opened) {
        --closed;
        --last;
      } else if (c == ']' && closedSquare > openedSquare) {
        --closedSquare;
        --last;
      } else {
        break;
      }
      if (last <= at + prefix) break;
    }
    const LinkSpan link{at, last - at};
    if (link.start >= from && link.End() <= end && HasHost(line, at, last, prefix) &&
        WebUrl(LinkAddress(line, link)).isValid())
      links.push_back(link);
    at = std::max(stop, at + 1);
  }
  return links;
}

QString LinkAddress(QByteArrayView text, LinkSpan link) {
  const QByteArrayView bytes = text.sliced(link.start, link.length);
  const QString address = QString::fromLatin1(bytes);
  return PrefixAt(bytes, 0) == 4 ? QStringLiteral("http://") + address : address;
}

QUrl WebUrl(const QString& address) {
  QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
    return {};
  return url;
}

}  // namespace tertul
