#pragma once
// The life of the demo world: simulated people chat, come and go and change
// nick now and then, greet the visitors by name, and one of them answers
// private messages. Driven by one timer, at most one act per tick, so no
// channel gets more than a line per tick.
#include <QByteArray>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>

#include "ChatRules.h"
#include "World.h"

namespace tertul::server {

struct BotOptions {
  bool chatter = true;      // chatting, joins, parts and nick changes on a timer
  bool replies = true;      // the answering person answers private messages
  int tickMs = 2500;        // one act per tick
  int replyDelayMs = 1500;  // how long the answer to a private message takes
  quint32 seed = 0;         // 0: a different world every run
};

class Bots : public QObject {
  Q_OBJECT
 public:
  Bots(ChatRules& rules, const WorldSpec& world, BotOptions options, QObject* parent = nullptr);
  ~Bots() override;

  // One act of the crowd; the timer calls it, tests may call it directly.
  void Tick();

 private:
  bool Chat(Room* room);
  bool Mention(Room* room);
  bool Arrive(Room* room);
  bool Leave(Room* room);
  bool ChangeNick(Room* room);
  void Answer(const QByteArray& roomName, User* from, User* bot);
  User* PickSimulated(const Room* room, bool allowStaff);

  ChatRules& rules_;
  BotOptions options_;
  QRandomGenerator random_;
  QTimer timer_;
  User* answering_ = nullptr;
  QSet<const User*> staff_;
  QHash<const Room*, int> startCount_;  // members of each channel at start
  QHash<const User*, QByteArray> originalNick_;
  QSet<QByteArray> pendingAnswers_;      // private rooms with an answer on its way
  QHash<QByteArray, int> answersGiven_;  // by folded partner nick
};

}  // namespace tertul::server
