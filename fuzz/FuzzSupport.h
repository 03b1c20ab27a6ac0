#pragma once
// Small pieces the fuzz targets share.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tertul::fuzz {

// A promise of the code under test that must hold: a broken one aborts, so
// that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}
inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// n bytes b. One buffer serves every input: it is written only where it
// does not hold b yet.
inline const char* Filler(char b, qsizetype n) {
  static QByteArray bytes;
  static char current = 0;
  static qsizetype ready = 0;  // bytes[0, ready) are current
  if (b != current) {
    current = b;
    ready = 0;
  }
  if (ready < n) {
    if (bytes.size() < n) bytes.resize(n);
    std::memset(bytes.data() + ready, b, static_cast<size_t>(n - ready));
    ready = n;
  }
  return bytes.constData();
}

// Whether an input is one of the one in eight that paint, chosen by a hash
// (FNV-1a) of all its bytes, so that an input always paints or never does.
inline bool Paints(const uint8_t* data, size_t size) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return (hash & 7) == 0;
}

// Calls step(first byte, rest) for each non-empty line of an input (lines
// end at '\n'). Each rest shares the input's bytes (fromRawData) instead of
// copying them: what the rules keep they copy, and a part of a rest kept
// beyond the input, whose bytes the fuzzer then frees, is a use after free
// that the address sanitizer reports.
template <typename Step>
void ForEachRecord(const uint8_t* data, size_t size, Step&& step) {
  const char* at = reinterpret_cast<const char*>(data);
  const char* const end = at + size;
  while (at < end) {
    const char* eol = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
    if (!eol) eol = end;
    if (eol > at) step(static_cast<uint8_t>(*at), QByteArray::fromRawData(at + 1, eol - at - 1));
    at = eol + 1;
  }
}

}  // namespace tertul::fuzz
