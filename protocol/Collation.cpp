#include "Collation.h"

#include <QCollator>
#include <QLocale>

#include "Text.h"

namespace tertul {
namespace {

QLocale CollationLocale() {
  const QLocale system = QLocale::system();
  if (system.language() == QLocale::C) return QLocale(QLocale::Spanish, QLocale::Spain);
  return system;
}

// The collator carries no client state, only the comparison's settings.
const QCollator& Collator() {
  static const QCollator collator = [] {
    QCollator c(CollationLocale());
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(false);
    c.setIgnorePunctuation(false);
    return c;
  }();
  return collator;
}

}  // namespace

TextKey::TextKey(const QByteArray& text) : TextKey(ToDisplay(text)) {}

TextKey::TextKey(const QString& shown) : collated(Collator().sortKey(shown)), folded(shown.toCaseFolded()) {}

int CompareKeys(const TextKey& a, const TextKey& b) {
  const int c = a.collated.compare(b.collated);
  if (c != 0) return c;
  return a.folded.compare(b.folded);
}

int CompareText(const QByteArray& a, const QByteArray& b) { return CompareKeys(TextKey(a), TextKey(b)); }

}  // namespace tertul
