// Finding text in a transcript's line store (Google Benchmark).
//
// BM_FindAtTop/N: N lines of 60 characters of chat, one line holding the
// word looked for, at the top; the search starts at the bottom, as the find
// bar's first Enter does, so every line is scanned. The target is under
// 100 ms for 1,000,000 lines. The word's case differs from the line's, so
// the folding is paid for. BM_FindNothing scans the same lines for a word
// that is not there (the cost of "No encontrado"),
// BM_FindOneLetter/N looks for a single letter that is only at the top:
// every byte is then looked at. BM_FindRepeat looks for a word that is on
// every line, the cost of one F3 when matches are dense.
//
// Run from a Release build: build/bin/bench_find
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <random>

#include "TranscriptFind.h"
#include "TranscriptLines.h"

using tertul::FindDownwards;
using tertul::FindPattern;
using tertul::FindUpwards;
using tertul::TextPosition;
using tertul::TranscriptLines;

namespace {

// Lines of 60 lower-case characters in words, with a chat line's start
// ("nick: "), none holding any of the given letters.
void Fill(TranscriptLines& lines, qsizetype count, const QByteArray& top, const QByteArray& avoid) {
  std::mt19937 random(7);
  QByteArray alphabet;
  for (char c = 'a'; c <= 'z'; ++c) {
    if (!avoid.contains(c)) alphabet.append(c);
  }
  lines.Append(top, {});
  for (qsizetype i = 1; i < count; ++i) {
    QByteArray line = "lolo" + QByteArray::number(i % 97) + ": ";
    while (line.size() < 60) {
      const int word = 2 + int(random() % 7);
      for (int k = 0; k < word && line.size() < 60; ++k) line.append(alphabet[random() % alphabet.size()]);
      if (line.size() < 60) line.append(' ');
    }
    lines.Append(line, {});
  }
}

// Searches upwards from the bottom of lines filled with the given top line;
// found says whether the query must be found, and then on the top line.
void FindFromBottom(benchmark::State& state, const char* top, const QString& query, bool found) {
  TranscriptLines lines;
  Fill(lines, state.range(0), top, "q");
  const FindPattern pattern(query);
  const TextPosition bottom{lines.Count(), 0};
  for (auto _ : state) {
    auto match = FindUpwards(lines, pattern, bottom);
    if (found && (!match || match->at.line != 0)) state.SkipWithError("not found at the top");
    if (!found && match) state.SkipWithError("found what is not there");
    benchmark::DoNotOptimize(match);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FindAtTop(benchmark::State& state) {
  FindFromBottom(state, "gaviota: el camino del CASTILLO sube por la sierra hasta ver", QStringLiteral("castillo"), true);
}
BENCHMARK(BM_FindAtTop)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_FindNothing(benchmark::State& state) {
  FindFromBottom(state, "gaviota: el camino sube por la sierra", QStringLiteral("quesadilla"), false);
}
BENCHMARK(BM_FindNothing)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_FindOneLetter(benchmark::State& state) {
  FindFromBottom(state, "gaviota: queso", QStringLiteral("Q"), true);
}
BENCHMARK(BM_FindOneLetter)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_FindRepeat(benchmark::State& state) {
  TranscriptLines lines;
  Fill(lines, 1'000'000, "gaviota: hola", "");
  const FindPattern pattern(QStringLiteral("lolo"));
  TextPosition from{lines.Count(), 0};
  for (auto _ : state) {
    auto found = FindUpwards(lines, pattern, from);
    from = found ? found->at : TextPosition{lines.Count(), 0};
    auto back = FindDownwards(lines, pattern, from);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_FindRepeat)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
