#pragma once
// The demo world the service starts with: categories and their channels, the
// simulated people sitting in them, and the registered nicks a visitor can
// log in with. All texts are Windows-1252 bytes.
#include <QByteArray>
#include <QList>

namespace tertul::server {

struct ChannelSpec {
  QByteArray category;  // "Amistad"
  QByteArray channel;   // "Charla"; the room is "/Amistad/#Charla"
  QByteArray topic;
  QByteArray key;               // empty: anyone may join
  int capacity = 1000;          // members at most
  bool stable = false;          // the bots neither join nor leave it (the full and the keyed channel)
  QList<QByteArray> residents;  // simulated nicks present from the start

  QByteArray Room() const { return "/" + category + "/#" + channel; }
};

struct SimulatedSpec {
  QByteArray nick;
  QByteArray type;     // user-type word: ADMINISTRADOR, OPERADORA, USUARIOREGISTRADO, ...
  bool staff = false;  // never leaves its channels and never changes nick
};

struct AccountSpec {
  QByteArray nick;
  QByteArray passPhrase;
  QByteArray type;
};

struct WorldSpec {
  QList<QByteArray> categories;  // in list order
  QList<ChannelSpec> channels;   // in list order within each category
  QList<SimulatedSpec> people;
  QList<AccountSpec> accounts;  // registered nicks nobody holds at start
  QByteArray answeringNick;     // the simulated person who answers private messages
};

// The built-in world described in server/README.md.
WorldSpec DemoWorld();

}  // namespace tertul::server
