#pragma once
// Nick and room name helpers of the chat service. Every text is Windows-1252
// bytes; letter case is ignored wherever users are looked up.
#include <QByteArray>
#include <QByteArrayView>

namespace tertul::server {

// The longest nick the service accepts, in bytes.
constexpr qsizetype kMaxNickBytes = 20;

// Upper-cases the letters of Windows-1252: a-z, the accented Latin letters
// (á to Á, ñ to Ñ, ...) and š, œ, ž, ÿ. Used as the key of every lookup, so
// "ángel" and "ÁNGEL" are the same nick.
QByteArray Fold(QByteArrayView text);
// The same into out, which has room for text.size() bytes: for lookups
// that fold a short key on the stack.
void Fold(QByteArrayView text, char* out);

// Whether text matches pattern, where '*' stands for any run of bytes
// (also none) and letter case is ignored. A pattern without '*' must match
// the whole text.
bool WildcardMatch(const QByteArray& pattern, const QByteArray& text);

// The same for a pattern and a text both folded already (Fold): what a
// search over many folded nicks uses, so that the pattern is folded once
// and nothing is folded or allocated per nick.
bool FoldedWildcardMatch(const QByteArray& foldedPattern, const QByteArray& foldedText);

// Why nick cannot be used, or an empty text when it can. A nick is 1 to
// kMaxNickBytes bytes, none of them a space, a control byte, byte 255 or one
// of : / # * , (they separate the parts of a line or of a room name, or are
// the search wildcard), and it is not "servidor", the sender of the
// service's own lines.
QByteArray NickProblem(const QByteArray& nick);

// Replaces every byte below 32, 127 and the Windows-1252 C1 range that a
// terminal could act on, so that a text of a client can go into the log.
QByteArray ForLog(const QByteArray& text, qsizetype maxBytes = 60);

}  // namespace tertul::server
