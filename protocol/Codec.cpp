#include "Codec.h"

#include <QVarLengthArray>
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)

// Both directions are one and the same map of a byte x under a key byte k:
//   scrambling, 255 - x + k is above 255 exactly when k > x, and is then k - x;
//   unscrambling, x - k is negative exactly when k > x, and 255 - (x - k + 255)
//   is then k - x; otherwise both give 255 - (x - k).
// In 8-bit lanes d = k - x wraps to 256 - (x - k) when k < x and to 0 when
// k == x, so where k <= x the result 255 - (x - k) is d - 1 modulo 256. The
// compare is done as "k - x saturates to 0", which SSE2 has for unsigned
// bytes, and its all-ones mask is the -1 to add.
inline __m128i MapLanes(__m128i x, __m128i k) {
  const __m128i keyNotAbove = _mm_cmpeq_epi8(_mm_subs_epu8(k, x), _mm_setzero_si128());
  return _mm_add_epi8(_mm_sub_epi8(k, x), keyNotAbove);
}

// Below this a line takes the plain loop: filling the repeated key costs
// more than the vectors save. Most server frames are a few dozen bytes, so
// lines from one vector up take them.
constexpr qsizetype kVectorMin = 16;

// The key repeated so that the 64 bytes (16 for a line shorter than 64) from
// any key position p (0 <= p < klen) are the key bytes for as many
// consecutive positions from p; any key length works with unaligned loads
// from it. Returns the count of bytes done, a
// multiple of 16; the rest is for the plain loop.
qsizetype MapVectors(const unsigned char* src, unsigned char* dst, qsizetype n, const QByteArray& key) {
  const qsizetype klen = key.size();
  const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
  const qsizetype span = n >= 64 ? 64 : 16;
  QVarLengthArray<unsigned char, 256> repeated(klen + span - 1);
  for (qsizetype i = 0; i < repeated.size(); i += klen)
    std::memcpy(repeated.data() + i, k, std::min(klen, repeated.size() - i));
  const unsigned char* rep = repeated.constData();
  const qsizetype step64 = 64 % klen;
  const qsizetype step16 = 16 % klen;
  qsizetype p = 0;  // the key position of src[i]
  qsizetype i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
    const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
    const __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
    const __m128i k0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rep + p));
    const __m128i k1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rep + p + 16));
    const __m128i k2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rep + p + 32));
    const __m128i k3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rep + p + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), MapLanes(x0, k0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), MapLanes(x1, k1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 32), MapLanes(x2, k2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 48), MapLanes(x3, k3));
    p += step64;
    if (p >= klen) p -= klen;
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i kv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rep + p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), MapLanes(x, kv));
    p += step16;
    if (p >= klen) p -= klen;
  }
  return i;
}

#endif

// The vectors where the CPU has them and the line is long enough, then the
// plain loop for the last bytes (fewer than 16) from their key position.
template <unsigned char (*Op)(unsigned char, unsigned char)>
void Map(const char* in, char* out, qsizetype n, const QByteArray& key) {
#if defined(__SSE2__)
  if (n >= kVectorMin) {
    Q_ASSERT(key.size() > 0);
    const auto* src = reinterpret_cast<const unsigned char*>(in);
    auto* dst = reinterpret_cast<unsigned char*>(out);
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const qsizetype klen = key.size();
    qsizetype i = MapVectors(src, dst, n, key);
    for (qsizetype ki = i % klen; i < n; ++i) {
      dst[i] = Op(src[i], k[ki]);
      if (++ki == klen) ki = 0;
    }
    return;
  }
#endif
  Transform<Op>(in, out, n, key);
}

}  // namespace

namespace detail {

void ScrambleBytesScalar(const char* in, char* out, qsizetype n, const QByteArray& key) {
  Transform<ScrambleOne>(in, out, n, key);
}

void UnscrambleBytesScalar(const char* in, char* out, qsizetype n, const QByteArray& key) {
  Transform<UnscrambleOne>(in, out, n, key);
}

}  // namespace detail

void ScrambleBytes(const char* in, char* out, qsizetype n, const QByteArray& key) { Map<ScrambleOne>(in, out, n, key); }

void UnscrambleBytes(const char* in, char* out, qsizetype n, const QByteArray& key) {
  Map<UnscrambleOne>(in, out, n, key);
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
  return EncodeClientFrame(QByteArrayView(), plain, key);
}

QByteArray EncodeClientFrame(QByteArrayView prefix, QByteArrayView line, const QByteArray& key) {
  QByteArray out;
  EncodeClientFrameInto(out, prefix, line, key);
  return out;
}

void EncodeClientFrameInto(QByteArray& out, QByteArrayView prefix, QByteArrayView line, const QByteArray& key) {
  const qsizetype n = prefix.size() + line.size();
  out.resize(n + 2);
  char* at = out.data();
  if (!prefix.isEmpty()) std::memcpy(at, prefix.data(), std::size_t(prefix.size()));
  if (!line.isEmpty()) std::memcpy(at + prefix.size(), line.data(), std::size_t(line.size()));
  at[n] = '\0';  // the terminator is scrambled with the line
  ScrambleBytes(at, at, n + 1, key);
  at[n + 1] = '\0';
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
