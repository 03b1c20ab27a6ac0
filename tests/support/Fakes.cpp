/*
 * Turns recorded traffic back into plain lines and lets tests feed a client and answer its boxes.
 * Receive scrambles a line with the configured key and passes it to the client's receive code; the
 * client's frames come back readable through Lines, decoded with the same key.
 */
#include "Fakes.h"

#include "Codec.h"
#include "Receive.h"

namespace tertul::test {

Config TestConfig() { return BuiltInConfig(); }

namespace {

// The plain line of one frame a client sent (scrambled line, scrambled
// terminator, 0x00); a frame that is not well formed gives a line starting
// with "<bad frame>".
QByteArray LineOfFrame(const QByteArray& frame, const QByteArray& key) {
  if (frame.size() < 2 || frame.back() != '\0') return "<bad frame> no delimiter";
  const QByteArray body = frame.left(frame.size() - 1);
  // 0x00 only ends a frame, so one inside the body means the frame was built wrongly.
  if (body.contains('\0')) return "<bad frame> 0x00 inside";
  bool terminated = false;
  const QByteArray line = DecodeClientFrame(body, key, &terminated);
  return terminated ? line : "<bad frame> no terminator";
}

}  // namespace

QList<QByteArray> FakeSocket::Lines() const {
  QList<QByteArray> out;
  for (const QByteArray& f : frames) out.append(LineOfFrame(f, key_));
  return out;
}

void FakeDialogs::Close() {
  if (boxes.empty()) return;
  Box b = std::move(boxes.front());
  // The box is taken out before its callback runs, since the callback may open another box and so
  // change the list.
  boxes.erase(boxes.begin());
  if (b.after) b.after();
}

void FakeDialogs::Answer(const QByteArray& text) {
  if (boxes.empty()) return;
  Box b = std::move(boxes.front());
  boxes.erase(boxes.begin());
  // ShowError sets only the first callback and AskText only the second, so an empty one is passed
  // over.
  if (b.after) b.after();
  if (b.accepted) b.accepted(text);
}

QList<QByteArray> FakeDialogs::Texts() const {
  QList<QByteArray> out;
  for (const Box& b : boxes) out.append(b.text);
  return out;
}

namespace {
QList<QByteArray>& Recorded() {
  // One list serves the whole test program, so calls not taken by one test turn up in the next.
  static QList<QByteArray> calls;
  return calls;
}
}  // namespace

ReplyHandlers RecordingHandlers() {
  ReplyHandlers h;
  h.HandlePrivMsg = [](Client&, const QByteArray& s, const QByteArray& p) { Recorded().append("PrivMsg|" + s + "|" + p); };
  h.HandleJoin = [](Client&, const QByteArray& p) { Recorded().append("Join||" + p); };
  h.HandlePart = [](Client&, const QByteArray& p) { Recorded().append("Part||" + p); };
  h.HandleNames = [](Client&, const QByteArray& p) { Recorded().append("Names||" + p); };
  h.HandleNick = [](Client&, const QByteArray& s, const QByteArray& p) { Recorded().append("Nick|" + s + "|" + p); };
  h.HandleTopic = [](Client&, const QByteArray& p) { Recorded().append("Topic||" + p); };
  return h;
}

QList<QByteArray> TakeHandlerCalls() {
  QList<QByteArray> out;
  out.swap(Recorded());
  return out;
}

TestClient::TestClient(ReplyHandlers handlers)
    : config(TestConfig()), socket(config.ScrambleKey), client{state,   config,   socket,   main,
                                                               dialogs, handlers, &windows, &retryTimer} {}

QByteArray TestClient::ServerFrame(const QByteArray& plainLine) const {
  return EncodeServerFrame(plainLine, config.ScrambleKey);
}

void TestClient::Receive(const QByteArray& plainLine) { ReceiveBytes(client, ServerFrame(plainLine)); }

}  // namespace tertul::test
