#include "Codec.h"

namespace tertul {

void ScrambleBytes(const char* in, char* out, qsizetype n, const QByteArray& key) {
  const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
  const qsizetype klen = key.size();
  Q_ASSERT(klen > 0);
  qsizetype ki = 0;
  for (qsizetype i = 0; i < n; ++i) {
    int v = 255 - static_cast<unsigned char>(in[i]) + k[ki];
    if (v > 255) v -= 255;
    out[i] = static_cast<char>(v);
    if (++ki == klen) ki = 0;
  }
}

void UnscrambleBytes(const char* in, char* out, qsizetype n, const QByteArray& key) {
  const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
  const qsizetype klen = key.size();
  Q_ASSERT(klen > 0);
  qsizetype ki = 0;
  for (qsizetype i = 0; i < n; ++i) {
    int b = static_cast<unsigned char>(in[i]) - k[ki];
    if (b < 0) b += 255;
    out[i] = static_cast<char>(255 - b);
    if (++ki == klen) ki = 0;
  }
}

QByteArray Scramble(const QByteArray& plain, const QByteArray& key) {
  QByteArray out(plain.size(), Qt::Uninitialized);
  ScrambleBytes(plain.constData(), out.data(), plain.size(), key);
  return out;
}

QByteArray Unscramble(const QByteArray& data, const QByteArray& key) {
  QByteArray out(data.size(), Qt::Uninitialized);
  UnscrambleBytes(data.constData(), out.data(), data.size(), key);
  return out;
}

QByteArray EncodeClientFrame(const QByteArray& plain, const QByteArray& key) {
  QByteArray out = plain;
  out.append('\0');  // the terminator is scrambled with the line
  ScrambleBytes(out.constData(), out.data(), out.size(), key);
  out.append('\0');
  return out;
}

QByteArray EncodeServerFrame(const QByteArray& plain, const QByteArray& key) {
  QByteArray out(plain.size() + 1, Qt::Uninitialized);
  ScrambleBytes(plain.constData(), out.data(), plain.size(), key);
  out[plain.size()] = 0;
  return out;
}

}  // namespace tertul
