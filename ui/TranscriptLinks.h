#pragma once
// Web addresses in the text of a transcript line, found so that they can be
// drawn as links and opened in the desktop's browser.
//
// Only http://, https:// and www. addresses are links, and a link is exactly
// the characters drawn for it: an address is made only of printable ASCII,
// so every byte of it is drawn as itself, and what opens is those bytes
// (with "http://" in front of a www. address). Nothing in a line can make a
// link open somewhere other than what it shows. The search is a single pass
// over the bytes, without backtracking: its cost grows with the length of
// the text and nothing else. Qt Core only.
#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <vector>

namespace tertul {

// Addresses longer than this are not links: no browser takes them whole,
// and opening a part would open something other than what is drawn.
inline constexpr qsizetype kMaxLinkBytes = 4096;

// A link in a line: the bytes [start, start + length).
struct LinkSpan {
  qsizetype start = 0;
  qsizetype length = 0;
  qsizetype End() const { return start + length; }
  bool Contains(qsizetype offset) const { return offset >= start && offset < start + length; }
  bool operator==(const LinkSpan&) const = default;
};

// The links in text (Windows-1252 bytes), in order, none overlapping.
std::vector<LinkSpan> FindLinks(QByteArrayView text);

// The links of the stretch [from, from + length) of a line: those found when
// the search starts up to kMaxLinkBytes before it, and lies wholly inside
// it. The work is bounded by the stretch's length, however long the line.
std::vector<LinkSpan> FindLinksIn(QByteArrayView line, qsizetype from, qsizetype length);

// The address a link opens: its bytes, with "http://" before a www. address.
QString LinkAddress(QByteArrayView text, LinkSpan link);

// The address as a URL to open, or an invalid URL for anything that is not
// an http or https address with a host.
QUrl WebUrl(const QString& address);

}  // namespace tertul
