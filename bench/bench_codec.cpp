// Hot paths of the chat protocol: the scrambler in both directions (against
// a plain memory copy of the same buffer) and the receive path from one
// socket read holding many frames to the message handler.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <cstring>

#include "Client.h"
#include "ClientState.h"
#include "Codec.h"
#include "Config.h"
#include "Ports.h"
#include "Receive.h"

namespace {

using namespace tertul;

constexpr qsizetype kBufferSize = 64 * 1024;

const QByteArray& Key() {
  static const QByteArray key = BuiltInConfig().ScrambleKey;
  return key;
}

// Every byte value in turn, as chat text mixes ASCII and Latin-1 letters.
QByteArray Pattern(qsizetype n) {
  QByteArray b(n, Qt::Uninitialized);
  for (qsizetype i = 0; i < n; ++i) b[i] = static_cast<char>(i % 256);
  return b;
}

// Ports that do nothing: the receive path below touches none of them for
// PRIVMSG frames, whose handler is a no-op.
class NullSocket : public SocketPort {
 public:
  bool IsOpen() const override { return true; }
  bool IsConnected() const override { return true; }
  void Send(const QByteArray&) override {}
  void Open(const QByteArray&, qint32) override {}
};

class NullMainWindow : public MainWindowPort {
 public:
  QByteArray NickText() const override { return {}; }
  void ShowConfirmedNick(const QByteArray&) override {}
  void FocusNick() override {}
  bool ConnectEnabled() const override { return false; }
  void SetConnectEnabled(bool) override {}
  QByteArray CategoryText() const override { return {}; }
  void ClearCategories() override {}
  void AddCategory(const QByteArray&) override {}
  void SetCategoryEnabled(bool) override {}
  void DropDownCategories() override {}
  QByteArray ChannelText() const override { return {}; }
  void ClearChannels() override {}
  void SetChannelText(const QByteArray&) override {}
  void AddChannel(const QByteArray&) override {}
  int ChannelCount() const override { return 0; }
  void SetChannelEnabled(bool) override {}
  void FocusChannels() override {}
  void SetJoinEnabled(bool) override {}
  void SetSearchEnabled(bool) override {}
  bool IsChecked(Option) const override { return false; }
  void StartFloodTimer() override {}
  void StopFloodTimer() override {}
  bool IsForeground() const override { return true; }
  void FlashTaskbar() override {}
};

class NullDialogs : public DialogPort {
 public:
  void ShowError(const QByteArray&, std::function<void()>) override {}
  void AskText(const QByteArray&, int, std::function<void(const QByteArray&)>) override {}
};

struct BenchClient {
  BenchClient() {
    client.handlers.HandlePrivMsg = [](Client&, const QByteArray&, const QByteArray&) {};
  }
  Config config = BuiltInConfig();
  ClientState state;
  NullSocket socket;
  NullMainWindow main;
  NullDialogs dialogs;
  Client client{state, config, socket, main, dialogs, {}};
};

void BM_Scramble(benchmark::State& st) {
  const QByteArray in = Pattern(kBufferSize);
  QByteArray out(kBufferSize, Qt::Uninitialized);
  for (auto _ : st) {
    ScrambleBytes(in.constData(), out.data(), kBufferSize, Key());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(st.iterations() * kBufferSize);
}
BENCHMARK(BM_Scramble);

void BM_Unscramble(benchmark::State& st) {
  const QByteArray in = Scramble(Pattern(kBufferSize), Key());
  QByteArray out(kBufferSize, Qt::Uninitialized);
  for (auto _ : st) {
    UnscrambleBytes(in.constData(), out.data(), kBufferSize, Key());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(st.iterations() * kBufferSize);
}
BENCHMARK(BM_Unscramble);

// The floor: copying the same buffer without transforming it.
void BM_Memcpy(benchmark::State& st) {
  const QByteArray in = Pattern(kBufferSize);
  QByteArray out(kBufferSize, Qt::Uninitialized);
  for (auto _ : st) {
    std::memcpy(out.data(), in.constData(), kBufferSize);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(st.iterations() * kBufferSize);
}
BENCHMARK(BM_Memcpy);

// One read event that delivers N server frames of 60 plain bytes each.
void BM_ReceivePath(benchmark::State& st) {
  const qsizetype n = st.range(0);
  QByteArray line = "Ana:PRIVMSG /Amistad/#Madrid:hola a todos desde la sala";
  while (line.size() < 60) line.append('.');
  const QByteArray frame = EncodeServerFrame(line, Key());
  QByteArray bytes;
  bytes.reserve(n * frame.size());
  for (qsizetype i = 0; i < n; ++i) bytes.append(frame);

  BenchClient c;
  for (auto _ : st) {
    ReceiveBytes(c.client, bytes);
  }
  if (c.state.ReceiveBuffer.PendingBytes() != 0) st.SkipWithError("frames left in the receive buffer");
  st.SetItemsProcessed(st.iterations() * n);
  st.SetBytesProcessed(st.iterations() * bytes.size());
  // Time per frame: flat across N when the path is linear.
  st.counters["per_frame"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  st.SetComplexityN(n);
}
BENCHMARK(BM_ReceivePath)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
