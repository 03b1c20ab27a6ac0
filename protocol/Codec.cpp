#include "Codec.h"

#include <cstring>

namespace tertul {

namespace {

// The key repeated to fill a block whose length is a multiple of the key's,
// so that the inner loops below index it without a modulo and the compiler
// can vectorise them.
struct KeyBlock {
  static constexpr qsizetype kMax = 64;
  unsigned char bytes[kMax * 2];
  qsizetype size = 0;
  static qsizetype SizeFor(qsizetype klen) {
    const qsizetype size = klen <= kMax ? klen * (kMax / klen) : klen;
    return size > kMax * 2 ? 0 : size;  // an unusually long key takes the plain loop
  }
  explicit KeyBlock(const QByteArray& key) : size(SizeFor(key.size())) {
    for (qsizetype i = 0; i < size; i += key.size()) std::memcpy(bytes + i, key.constData(), key.size());
  }
};

// v = 255 - c + k, minus 255 when above 255.
inline unsigned char ScrambleOne(unsigned char c, unsigned char k) {
  int v = 255 - c + k;
  v -= (v > 255) * 255;
  return static_cast<unsigned char>(v);
}

// b = e - k, plus 255 when negative; the result is 255 - b.
inline unsigned char UnscrambleOne(unsigned char e, unsigned char k) {
  int b = e - k;
  b += (b < 0) * 255;
  return static_cast<unsigned char>(255 - b);
}

template <unsigned char (*Op)(unsigned char, unsigned char)>
void Transform(const char* in, char* out, qsizetype n, const QByteArray& key) {
  const qsizetype klen = key.size();
  Q_ASSERT(klen > 0);
  const auto* src = reinterpret_cast<const unsigned char*>(in);
  auto* dst = reinterpret_cast<unsigned char*>(out);
  qsizetype i = 0;
  // Shorter than a block (most lines are), the plain loop below does it all
  // and the block is not worth filling.
  const qsizetype blockSize = KeyBlock::SizeFor(klen);
  if (blockSize > 0 && n >= blockSize) {
    const KeyBlock block(key);
    for (; i + block.size <= n; i += block.size) {
      for (qsizetype j = 0; j < block.size; ++j) dst[i + j] = Op(src[i + j], block.bytes[j]);
    }
  }
  // The tail, and every byte of a key too long for the block.
  const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
  for (qsizetype ki = i % klen; i < n; ++i) {
    dst[i] = Op(src[i], k[ki]);
    if (++ki == klen) ki = 0;
  }
}

}  // namespace

void ScrambleBytes(const char* in, char* out, qsizetype n, const QByteArray& key) {
  Transform<ScrambleOne>(in, out, n, key);
}

void UnscrambleBytes(const char* in, char* out, qsizetype n, const QByteArray& key) {
  Transform<UnscrambleOne>(in, out, n, key);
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

QByteArray DecodeClientFrame(const QByteArray& body, const QByteArray& key, bool* terminated) {
  QByteArray line = Unscramble(body, key);
  const bool ends = !line.isEmpty() && static_cast<unsigned char>(line.back()) == 255;
  if (ends) line.chop(1);
  if (terminated) *terminated = ends;
  return line;
}

QByteArray EncodeServerFrame(const QByteArray& plain, const QByteArray& key) {
  QByteArray out(plain.size() + 1, Qt::Uninitialized);
  ScrambleBytes(plain.constData(), out.data(), plain.size(), key);
  out[plain.size()] = 0;
  return out;
}

}  // namespace tertul
