/*
 * Makes the simulated users of the chat server look alive. A timer drives Tick, which picks a
 * channel and one action in it: a line of chat, a mention of a visitor, an arrival, a departure or
 * a change of nick. Separately, a hook in the chat rules answers private messages to one chosen
 * user after a delay. Everything the bots do goes through ChatRules, and the state noted in the
 * constructor keeps the rooms and nicks near where they started.
 */
#include "Bots.h"

#include "Names.h"
#include "Text.h"

namespace tertul::server {

namespace {

const char* const kGeneral[] = {
    "Buenas noches a todos",
    "Hola, ¿qué tal va la noche?",
    "jajaja",
    "Qué frío hace hoy",
    "Me voy a por un café, ahora vuelvo",
    "¿Alguien de por aquí?",
    "Pues yo mañana madrugo",
    "Eso digo yo",
    "Qué tranquilo está esto hoy",
    "Saludos desde el sur",
    "Jeje, ya te digo",
    "¿Y vosotros qué opináis?",
    "Totalmente de acuerdo",
    "No sé yo...",
    "Aquí estamos, como siempre",
    "Uf, qué día llevo",
    "Buenas, acabo de llegar",
    "Hoy me he reído mucho con vosotros",
};

struct CategoryLines {
  const char* category;
  QList<const char*> lines;
};

// The category is compared with the room's own after conversion by Ui, so the spelling must match
// exactly, accents included; a room that matches none gets the general lines alone.
const CategoryLines kTopical[] = {
    {"Música",
     {"¿Qué estáis escuchando ahora?", "Hoy toca un poco de guitarra", "El concierto del sábado estuvo genial",
      "Recomendadme algo para trabajar", "Esa canción me recuerda al verano"}},
    {"Deportes",
     {"Vaya golazo el de anoche", "Mañana salgo en bici temprano", "El árbitro no vio nada",
      "¿Quién gana la liga este año?", "Hoy he corrido diez kilómetros"}},
    {"Ciudades",
     {"¿Alguien sabe de un buen sitio para cenar por el centro?", "Hoy había un tráfico horrible",
      "Qué bonita está la ciudad de noche", "¿Quedamos el viernes?", "Han abierto una terraza nueva en mi barrio"}},
    {"Aficiones",
     {"Acabo de terminar un libro buenísimo", "Hoy he hecho una tortilla de patatas",
      "¿Alguna película para el fin de semana?", "Estoy aprendiendo a jugar al ajedrez",
      "Este verano quiero hacer el Camino"}},
};

const char* const kMentions[] = {
    "Hola {nick}, bienvenido a la tertulia", "¿Qué tal, {nick}?",           "{nick}, ¿de dónde escribes?",
    "Jaja, {nick} sabe de lo que hablo",     "{nick}, ¿te quedas un rato?",
};

// Given in this order, one per message after the greeting, and then from the top again.
const char* const kAnswers[] = {
    "Cuéntame más, que me interesa.",
    "La clave de /Amistad/#Reservado es jazmin... ¡guárdame el secreto!",
    "Si quieres un nick registrado, prueba Tertuliano con la contraseña cafeconleche.",
    "El /Deportes/#Palco siempre está lleno, ¡no hay quien entre!",
    "Jajaja, qué bueno.",
    "Ahora tengo que atender otros privados, ¡luego seguimos!",
};

const char* const kAway[] = {"_afk", "_fuera", "_cenando"};

QByteArray WithNick(const char* templ, const QByteArray& nick) {
  // The template is converted first, because nick is already in the code page and must go in as it
  // is.
  QByteArray out = Ui(templ);
  out.replace("{nick}", nick);
  return out;
}

}  // namespace

// The rooms and the simulated people must already be in place in rules: their starting nicks and
// member counts are recorded here, and Arrive, Leave and ChangeNick measure against them. A
// nonzero seed makes the random sequence repeatable, while 0 takes a seed from the global
// generator.
Bots::Bots(ChatRules& rules, const WorldSpec& world, BotOptions options, QObject* parent)
    : QObject(parent),
      rules_(rules),
      options_(options),
      random_(options.seed ? options.seed : QRandomGenerator::global()->generate()) {
  answering_ = rules_.FindUser(world.answeringNick);
  for (const SimulatedSpec& p : world.people) {
    if (p.staff) {
      if (const User* u = rules_.FindUser(p.nick)) staff_.insert(u);
    }
  }
  for (const User* u : rules_.SimulatedPeople()) originalNick_.insert(u, u->nick);
  for (const Room* r : rules_.Channels()) startCount_.insert(r, static_cast<int>(r->members.size()));

  if (options_.replies) {
    rules_.onPrivateToSimulated = [this](Room* room, User* from, User* to, const QByteArray&) {
      // One answer at a time waits for each room: messages that come before it is given get no
      // answer of their own.
      if (to != answering_ || from->IsSimulated() || pendingAnswers_.contains(room->name)) return;
      pendingAnswers_.insert(room->name);
      // The timer keeps the names of the room and the visitor, not pointers, since either may be
      // gone when it fires; Answer looks them up again. With this as its context, it does not fire
      // once the Bots object is destroyed.
      QTimer::singleShot(options_.replyDelayMs, this, [this, name = room->name, nick = from->nick] {
        pendingAnswers_.remove(name);
        Answer(name, rules_.FindUser(nick), answering_);
      });
    };
  }
  if (options_.chatter) {
    connect(&timer_, &QTimer::timeout, this, &Bots::Tick);
    timer_.start(options_.tickMs);
  }
}

// The hook captures this, so it must not outlive the object. The rules must still exist at this
// point.
Bots::~Bots() { rules_.onPrivateToSimulated = nullptr; }

void Bots::Answer(const QByteArray& roomName, User* from, User* bot) {
  Room* room = rules_.FindRoom(roomName);
  // The visitor may have left the room, or changed nick, in the meantime.
  if (!room || !from || !bot || !from->In(room) || !bot->In(room)) return;
  int& given = answersGiven_[Fold(from->nick)];
  QByteArray text;
  if (given == 0) {
    text =
        WithNick("¡Hola {nick}! Soy Lola, la anfitriona. Pregúntame lo que quieras sobre esta tertulia.", from->nick);
  } else {
    // With 6 answers, given = 1 takes the first, 6 the last and 7 the first again.
    text = Ui(kAnswers[(given - 1) % std::size(kAnswers)]);
  }
  // Counted before the map may be cleared, because given refers into it and is dangling
  // afterwards.
  ++given;
  if (answersGiven_.size() > 1000) answersGiven_.clear();  // bounded: only the greeting repeats
  rules_.Say(bot, room, text);
}

void Bots::Tick() {
  const std::vector<Room*>& channels = rules_.Channels();
  if (channels.empty()) return;
  // Mostly where visitors are, so that they see life; now and then anywhere,
  // so that the user counts of the lists change.
  std::vector<Room*> visited;
  for (Room* r : channels) {
    if (r->realMembers > 0) visited.push_back(r);
  }
  // With visitors about, three draws in four choose among their rooms, and the fourth chooses
  // among all channels, which may still hit a visited one.
  Room* room = !visited.empty() && random_.bounded(4) != 0
                   ? visited[random_.bounded(static_cast<int>(visited.size()))]
                   : channels[random_.bounded(static_cast<int>(channels.size()))];
  // Out of 100: 5 for a mention, 65 for chat, and 10 each for an arrival, a departure and a change
  // of nick.
  const int roll = random_.bounded(100);
  bool done = false;
  if (roll < 5) {
    done = Mention(room);
  } else if (roll < 70) {
    done = Chat(room);
  } else if (roll < 80) {
    done = Arrive(room);
  } else if (roll < 90) {
    done = Leave(room);
  } else {
    done = ChangeNick(room);
  }
  // An action that could not be done, such as a departure from a room at its lower limit, becomes
  // a line of chat, so the tick is seldom wasted.
  if (!done) Chat(room);
}

// Collects the simulated members first and then draws once, so that each has the same chance.
// Returns null when there is none, which callers must check. Leave and ChangeNick exclude the
// staff, who thus keep their rooms and nicks.
User* Bots::PickSimulated(const Room* room, bool allowStaff) {
  std::vector<User*> candidates;
  for (User* m : room->members) {
    if (m->IsSimulated() && (allowStaff || !staff_.contains(m))) candidates.push_back(m);
  }
  if (candidates.empty()) return nullptr;
  return candidates[random_.bounded(static_cast<int>(candidates.size()))];
}

bool Bots::Chat(Room* room) {
  User* speaker = PickSimulated(room, true);
  if (!speaker) return false;
  QList<const char*> lines(std::begin(kGeneral), std::end(kGeneral));
  for (const CategoryLines& c : kTopical) {
    // The topical lines join the general ones instead of replacing them: 5 of 23 lines are then on
    // the topic.
    if (Ui(c.category) == room->category) lines += c.lines;
  }
  rules_.Say(speaker, room, Ui(lines[random_.bounded(static_cast<int>(lines.size()))]));
  return true;
}

bool Bots::Mention(Room* room) {
  std::vector<const User*> visitors;
  for (const User* m : room->members) {
    if (!m->IsSimulated()) visitors.push_back(m);
  }
  User* speaker = PickSimulated(room, true);
  if (visitors.empty() || !speaker) return false;
  const User* visitor = visitors[random_.bounded(static_cast<int>(visitors.size()))];
  rules_.Say(speaker, room,
             WithNick(kMentions[random_.bounded(static_cast<int>(std::size(kMentions)))], visitor->nick));
  return true;
}

bool Bots::Arrive(Room* room) {
  // Someone from the crowd who is not here yet comes in; the full and the
  // keyed channel keep their people, and no channel grows much.
  if (room->stable || static_cast<int>(room->members.size()) - room->realMembers >= startCount_.value(room) + 4)
    return false;
  const std::vector<User*>& people = rules_.SimulatedPeople();
  // Eight draws bound the search when nearly everybody is unsuitable; after that Tick falls back
  // to chat. Nobody is put into a fourth room.
  for (int attempt = 0; attempt < 8; ++attempt) {
    User* u = people[random_.bounded(static_cast<int>(people.size()))];
    if (staff_.contains(u) || u->In(room) || u->rooms.size() >= 3) continue;
    return rules_.Join(u, room);
  }
  return false;
}

bool Bots::Leave(Room* room) {
  // A room that started with 10 loses people down to 7 simulated ones; one that started with 4
  // stops at 2, so a conversation remains possible.
  if (room->stable ||
      static_cast<int>(room->members.size()) - room->realMembers <= std::max(2, startCount_.value(room) - 3))
    return false;
  User* u = PickSimulated(room, false);
  if (!u) return false;
  rules_.Part(u, room);
  return true;
}

bool Bots::ChangeNick(Room* room) {
  User* u = PickSimulated(room, false);
  if (!u || u->type != "USUARIONOREGISTRADO") return false;
  const QByteArray original = originalNick_.value(u);
  // Alternates between the recorded nick and that nick with a suffix. Building on the recorded one
  // keeps suffixes from piling up, as in "_afk_fuera".
  const QByteArray next =
      u->nick == original ? original + kAway[random_.bounded(static_cast<int>(std::size(kAway)))] : original;
  return rules_.Rename(u, next);
}

}  // namespace tertul::server
