#pragma once
// The line scrambler. Arithmetic is modulo 255: with every key byte in
// 1-255, a scrambled byte is never 0x00, so a 0x00 always ends a frame.
#include <QByteArray>
#include <QByteArrayView>

namespace tertul {

QByteArray Scramble(const QByteArray& plain, const QByteArray& key);
QByteArray Unscramble(const QByteArray& data, const QByteArray& key);

// Raw forms for the hot paths; in and out may be the same buffer. The key
// position restarts at in[0]. On x86-64 buffers of 64 bytes and more go 16
// bytes at a time (SSE2).
void ScrambleBytes(const char* in, char* out, qsizetype n, const QByteArray& key);
void UnscrambleBytes(const char* in, char* out, qsizetype n, const QByteArray& key);

namespace detail {

// The same, one byte at a time with the rule as written: the reference the
// vector paths above are checked against, and what CPUs without them use.
void ScrambleBytesScalar(const char* in, char* out, qsizetype n, const QByteArray& key);
void UnscrambleBytesScalar(const char* in, char* out, qsizetype n, const QByteArray& key);

}  // namespace detail

// The frame a client sends for one plain line: Scramble(plain + 0x00)
// followed by the 0x00 delimiter, n + 2 bytes for n plain bytes.
QByteArray EncodeClientFrame(const QByteArray& plain, const QByteArray& key);
// The same for the plain line prefix + line, made in one buffer.
QByteArray EncodeClientFrame(QByteArrayView prefix, QByteArrayView line, const QByteArray& key);
// The same written into out, whose memory is used again while nobody else
// holds it. Neither part may point into out.
void EncodeClientFrameInto(QByteArray& out, QByteArrayView prefix, QByteArrayView line, const QByteArray& key);

// The plain line of a client frame's body (the bytes before its 0x00
// delimiter): unscrambled, without the scrambled terminator (255). A body
// that lacks the terminator is the line as a whole; *terminated (when given)
// says which it was.
QByteArray DecodeClientFrame(const QByteArray& body, const QByteArray& key, bool* terminated = nullptr);

// The frame a server sends: the scrambled line without a terminator, then
// the delimiter.
QByteArray EncodeServerFrame(const QByteArray& plain, const QByteArray& key);

}  // namespace tertul
