#pragma once
// Text helpers. Every text of the chat logic is a byte string in the
// Windows-1252 code page; a QString exists only at a widget. The converter
// pair below is the one place where the two meet, and it is lossless: every
// byte 0x00-0xFF survives ToDisplay followed by FromDisplay.
#include <QByteArray>
#include <QString>

namespace tertul {

// Windows-1252 bytes to a QString. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of
// the same value.
QString ToDisplay(const QByteArray& bytes);
// The same into a buffer of n UTF-16 units (one per byte), for callers that
// convert many short texts and keep none of them.
void ToDisplay(const char* bytes, qsizetype n, char16_t* out);

// A QString to Windows-1252 bytes; characters the code page cannot hold
// become '?'.
QByteArray FromDisplay(const QString& text);

// One of the program's own texts, written as UTF-8 in the source, as bytes.
QByteArray Ui(const char* utf8);

// Whether a byte is one that trimming removes: codes 0 to 32.
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Removes leading and trailing bytes with codes 0 to 32.
QByteArray Trim(const QByteArray& text);
// Trim(text.mid(begin, end - begin)) with at most one copy (none when the
// part is the whole text); 0 <= begin <= end <= text.size().
QByteArray TrimmedPart(const QByteArray& text, qsizetype begin, qsizetype end);

// ASCII upper-casing: only 'a'-'z' change.
QByteArray UpperAscii(const QByteArray& text);
// UpperAscii(text) written into out, whose memory is used again while
// nobody else holds it; returns out.
const QByteArray& UpperAsciiInto(QByteArray& out, const QByteArray& text);
// UpperAscii(a) == UpperAscii(b), without making either.
inline bool EqualsUpperAscii(QByteArrayView a, QByteArrayView b) {
  return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}
// UpperAscii(text).contains(UpperAscii(word)), without making either.
bool ContainsUpperAscii(QByteArrayView text, QByteArrayView word);

// A text of at most maxBytes bytes as it is; a longer one as its first
// maxBytes bytes and an ellipsis ("…", 0x85 in the code page). For widgets
// that would take long to lay out a text of unbounded length.
QByteArray Shortened(const QByteArray& text, qsizetype maxBytes);

}  // namespace tertul
