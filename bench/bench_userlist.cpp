// The user list of a channel window under a large channel: 50,000 members
// arriving as RPL_NAMES lines of 500 nicks into a model shown in a visible
// list view (109 x 162, uniform item sizes) until the view has painted, and
// single renames and removals on that 50,000-entry list, timed per call.
//
// Run from a Release build: build/bin/bench_userlist (offscreen unless
// QT_QPA_PLATFORM says otherwise).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "Collation.h"
#include "Text.h"
#include "UserList.h"

namespace {

using namespace tertul;

constexpr int kMembers = 50000;
constexpr int kPerLine = 500;

// Nicks as a big channel has them: letters of both cases, digits, now and
// then a Spanish letter, 3 to 14 bytes; unique ignoring case; random order,
// so every line's nicks fall all over the list.
std::vector<QByteArray> MakeNicks(int count) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_\xF1\xE1\xE9\xD1";
  QRandomGenerator random(50000);
  QSet<QString> seen;
  std::vector<QByteArray> out;
  while (int(out.size()) < count) {
    QByteArray nick;
    const int length = 3 + random.bounded(12);
    for (int i = 0; i < length; ++i) nick += kLetters[random.bounded(int(sizeof kLetters) - 1)];
    const QString folded = ToDisplay(nick).toCaseFolded();
    if (!seen.contains(folded)) {
      seen.insert(folded);
      out.push_back(nick);
    }
  }
  return out;
}

const std::vector<QByteArray>& Nicks() {
  static const std::vector<QByteArray> nicks = MakeNicks(kMembers);
  return nicks;
}

// The first `count` of 500,000 such nicks (the first 50,000 are Nicks()).
const std::vector<QByteArray>& ManyNicks() {
  static const std::vector<QByteArray> nicks = MakeNicks(10 * kMembers);
  return nicks;
}

// Mostly unregistered users, some registered, a few operators.
int FlagsOf(int i) {
  if (i % 97 == 0) return userflags::Operator;
  if (i % 5 == 0) return userflags::Registered;
  return 0;
}

// Counts painted entries, to check that the view really painted.
class CountingDelegate : public UserListDelegate {
 public:
  using UserListDelegate::UserListDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    ++painted;
    UserListDelegate::paint(painter, option, index);
  }
  mutable int painted = 0;
};

// A channel window's list as the user sees it.
struct ShownList {
  UserListModel model;
  CountingDelegate delegate;
  QListView view;

  ShownList() {
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.setUniformItemSizes(true);
    view.resize(109, 162);
    view.show();
    Paint();
  }

  // Runs what the event loop has queued (the delayed layout, the update) and
  // paints the view now.
  void Paint() {
    QCoreApplication::processEvents();
    view.viewport()->repaint();
  }
};

void FillByLines(ShownList& list, bool eventLoopBetweenLines) {
  const std::vector<QByteArray>& nicks = Nicks();
  for (int line = 0; line < kMembers / kPerLine; ++line) {
    list.model.BeginBatch();
    for (int i = line * kPerLine; i < (line + 1) * kPerLine; ++i) list.model.Add(nicks[i], FlagsOf(i));
    list.model.EndBatch();
    if (eventLoopBetweenLines) QCoreApplication::processEvents();
  }
  list.Paint();
}

// 100 RPL_NAMES lines of 500 members each, back to back (one socket read) or
// with the event loop running after each line (one read per line, the view
// laying out and painting in between), until the view has painted.
void BM_FillByNamesLines(benchmark::State& state) {
  const bool eventLoop = state.range(0) != 0;
  Nicks();
  for (auto _ : state) {
    state.PauseTiming();
    auto list = std::make_unique<ShownList>();
    list->delegate.painted = 0;
    state.ResumeTiming();
    FillByLines(*list, eventLoop);
    state.PauseTiming();
    const bool filled = list->model.Count() == kMembers && list->delegate.painted > 0;
    list.reset();
    if (!filled) {
      state.SkipWithError("list not filled or painted");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["members"] = kMembers;
}
BENCHMARK(BM_FillByNamesLines)->ArgName("event_loop")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// A channel window's member list as it gathers one now: every member in one
// batch (until the list's end), then the view lays out and paints once.
// Members 50,000, 150,000 and 500,000, to show the cost per member stays flat.
void BM_FillOneBatch(benchmark::State& state) {
  const int count = int(state.range(0));
  const std::vector<QByteArray>& nicks = count <= kMembers ? Nicks() : ManyNicks();
  for (auto _ : state) {
    state.PauseTiming();
    auto list = std::make_unique<ShownList>();
    list->delegate.painted = 0;
    state.ResumeTiming();
    list->model.BeginBatch();
    for (int i = 0; i < count; ++i) list->model.Add(nicks[i], FlagsOf(i));
    list->model.EndBatch();
    list->Paint();
    state.PauseTiming();
    const bool filled = list->model.Count() == count && list->delegate.painted > 0;
    list.reset();
    if (!filled) {
      state.SkipWithError("list not filled or painted");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["s_per_member"] =
      benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FillOneBatch)
    ->ArgName("members")
    ->Arg(kMembers)
    ->Arg(3 * kMembers)
    ->Arg(10 * kMembers)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The collation key of each of the 50,000 nicks, alone.
void BM_CollationKey(benchmark::State& state) {
  const std::vector<QByteArray>& nicks = Nicks();
  std::size_t i = 0;
  for (auto _ : state) {
    char key[256];
    benchmark::DoNotOptimize(CollationKeyInto(nicks[i], key, sizeof key));
    if (++i == nicks.size()) i = 0;
  }
}
BENCHMARK(BM_CollationKey);

// The model alone, no view attached: what the list itself costs.
void BM_FillModelOnly(benchmark::State& state) {
  const std::vector<QByteArray>& nicks = Nicks();
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<UserListModel>();
    state.ResumeTiming();
    for (int line = 0; line < kMembers / kPerLine; ++line) {
      model->BeginBatch();
      for (int i = line * kPerLine; i < (line + 1) * kPerLine; ++i) model->Add(nicks[i], FlagsOf(i));
      model->EndBatch();
    }
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FillModelOnly)->Unit(benchmark::kMillisecond)->Iterations(10);

// For comparison: the same members added one by one outside any batch, each
// insertion told to the view.
void BM_FillOneByOne(benchmark::State& state) {
  const std::vector<QByteArray>& nicks = Nicks();
  for (auto _ : state) {
    state.PauseTiming();
    auto list = std::make_unique<ShownList>();
    state.ResumeTiming();
    for (int i = 0; i < kMembers; ++i) list->model.Add(nicks[i], FlagsOf(i));
    list->Paint();
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FillOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1);

using Clock = std::chrono::steady_clock;

// Median, 99th percentile and maximum of the per-call times, in microseconds.
void ReportSamples(benchmark::State& state, std::vector<double>& samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["median_us"] = samples[samples.size() / 2];
  state.counters["p99_us"] = samples[samples.size() * 99 / 100];
  state.counters["max_us"] = samples.back();
}

double Micros(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

// One filled, shown and painted list shared by the per-call benchmarks.
ShownList& FullList() {
  static ShownList* list = [] {
    auto* l = new ShownList;
    FillByLines(*l, false);
    return l;
  }();
  return *list;
}

// RenameUser on the 50,000-entry list: a random member takes a new name (and
// takes the old one back on the next call). Arg 1 also times the view's
// layout and repaint that follow.
void BM_RenameUser(benchmark::State& state) {
  const bool paint = state.range(0) != 0;
  ShownList& list = FullList();
  const std::vector<QByteArray>& nicks = Nicks();
  QRandomGenerator random(7);
  std::vector<double> samples;
  for (auto _ : state) {
    const QByteArray& nick = nicks[random.bounded(kMembers)];
    const QByteArray renamed = "zz" + nick + "~";  // "~" is in no listed nick
    Clock::time_point start = Clock::now();
    list.model.Rename(nick, renamed);
    if (paint) list.Paint();
    Clock::time_point end = Clock::now();
    samples.push_back(Micros(start, end));
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    start = Clock::now();
    list.model.Rename(renamed, nick);
    if (paint) list.Paint();
    end = Clock::now();
    samples.push_back(Micros(start, end));
  }
  if (list.model.Count() != kMembers) state.SkipWithError("list changed size");
  ReportSamples(state, samples);
}
BENCHMARK(BM_RenameUser)->ArgName("paint")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// RemoveUser on the 50,000-entry list: a random member leaves (timed) and
// joins again (not timed).
void BM_RemoveUser(benchmark::State& state) {
  const bool paint = state.range(0) != 0;
  ShownList& list = FullList();
  const std::vector<QByteArray>& nicks = Nicks();
  QRandomGenerator random(11);
  std::vector<double> samples;
  for (auto _ : state) {
    const int i = random.bounded(kMembers);
    const Clock::time_point start = Clock::now();
    list.model.Remove(nicks[i]);
    if (paint) list.Paint();
    const Clock::time_point end = Clock::now();
    samples.push_back(Micros(start, end));
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    list.model.Add(nicks[i], FlagsOf(i));
  }
  if (list.model.Count() != kMembers) state.SkipWithError("list changed size");
  ReportSamples(state, samples);
}
BENCHMARK(BM_RemoveUser)->ArgName("paint")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A single AddUser (a join) on the 50,000-entry list, outside a batch.
void BM_AddUser(benchmark::State& state) {
  ShownList& list = FullList();
  QRandomGenerator random(13);
  std::vector<double> samples;
  int n = 0;
  for (auto _ : state) {
    const QByteArray nick = "new" + QByteArray::number(random.bounded(1 << 30), 36) + '_' + QByteArray::number(n++);
    const Clock::time_point start = Clock::now();
    list.model.Add(nick, 0);
    const Clock::time_point end = Clock::now();
    samples.push_back(Micros(start, end));
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    list.model.Remove(nick);
  }
  ReportSamples(state, samples);
}
BENCHMARK(BM_AddUser)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
