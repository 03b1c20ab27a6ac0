/*
 * Builds the fixed demo world in one pass, without randomness, so two starts give the same
 * channels, people and seats. The staff go into the people list first, then a crowd of 150 is made
 * from two name tables, then one channel is made per table row with its staff seated, and last the
 * crowd fills the free seats. The seating loop reads the table and the finished channel list by
 * the same index, so both must keep the same order and length. Nicks are compared in folded form,
 * while the lists hold them as spelled.
 */
#include "World.h"

#include <QSet>

#include "Names.h"
#include "Text.h"

namespace tertul::server {

namespace {

// One row of the table below. The three defaults describe an ordinary channel, so a row names a
// key, a capacity or the stable flag only where it differs; to set a later one, the earlier ones
// must be given too, as Palco does with an empty key.
struct ChannelDef {
  const char* category;
  const char* channel;
  const char* topic;
  int people;  // simulated people at start, staff included
  const char* key = "";
  int capacity = 1000;
  bool stable = false;
};

// Row order is kept: channels are listed in it, and a category takes its place from the first row
// that names it. Palco has 10 people and a capacity of 10, so it starts full.
const ChannelDef kChannels[] = {
    {"Amistad", "Charla", "Bienvenidos a la charla: sed amables y pasadlo bien", 14},
    {"Amistad", "Café", "Un café, una silla y conversación", 8},
    {"Amistad", "Nocturnos", "Para los que no duermen", 6},
    {"Amistad", "Reservado", "Sala de la peña: se entra con contraseña", 4, "jazmin", 1000, true},
    {"Amistad", "Mayores_de_40", "La experiencia es un grado", 5},
    {"Ciudades", "Madrid", "Madrid: de Lavapiés a Chamberí, aquí cabe todo el mundo", 60},
    {"Ciudades", "Barcelona", "Bon dia, Barcelona", 12},
    {"Ciudades", "Sevilla", "Sevilla tiene un color especial", 9},
    {"Ciudades", "Valencia", "Paella los domingos", 7},
    {"Ciudades", "Zaragoza", "", 4},
    {"Ciudades", "A_Coruña", "Desde el Orzán con morriña", 5},
    {"Música", "Flamenco", "Olé y olé", 6},
    {"Música", "Rock", "Subid el volumen", 9},
    {"Música", "Clásica", "De Bach a Falla", 4},
    {"Música", "Jazz", "Improvisad", 3},
    {"Música", "Cantautores", "Canciones con letra", 5},
    {"Deportes", "Fútbol", "Se habla de fútbol con respeto", 15},
    {"Deportes", "Baloncesto", "Triples y tapones", 6},
    {"Deportes", "Ciclismo", "Puertos de montaña y rutas", 4},
    {"Deportes", "Palco", "Aforo completo", 10, "", 10, true},
    {"Aficiones", "Cocina", "Recetas de la abuela", 7},
    {"Aficiones", "Cine", "Sin destripar el final, por favor", 10},
    {"Aficiones", "Lectura", "¿Qué estás leyendo?", 5},
    {"Aficiones", "Ajedrez", "Jaque al rey", 3},
    {"Aficiones", "Viajes", "Mochila al hombro", 6},
};

// The rooms are matched by channel name alone, so a name used in two categories would seat the
// person in both, and a name that fits no row seats nobody.
struct StaffDef {
  const char* nick;
  const char* type;
  QList<const char*> rooms;  // channel names
};

// The people who keep their seats: the administrator, the operators, one of
// another user type, and the two who talk to visitors.
const StaffDef kStaff[] = {
    {"Atenea", "ADMINISTRADOR", {"Charla", "Madrid", "Café"}},
    {"Ramón", "OPERADOR", {"Charla", "Madrid", "Fútbol"}},
    {"Begoña", "OPERADORA", {"Café", "Flamenco", "Cocina"}},
    {"Íñigo", "OPERADORRED", {"Nocturnos", "Rock", "Ciclismo"}},
    {"Maite", "OPERADORARED", {"Sevilla", "Clásica", "Cine"}},
    {"Rocío", "COLABORADORA", {"Charla", "Lectura", "Viajes"}},
    {"Lola", "USUARIAREGISTRADA", {"Charla", "Café"}},
    {"Paco", "USUARIOREGISTRADO", {"Charla", "Madrid", "Fútbol"}},
};

// This table and the next must hold at least 40 names each, because the crowd loop indexes both up
// to 39.
const char* const kWomen[] = {"Ana",     "Bea",      "Carmen",   "Lucía",  "Marta",  "Elena",   "Sofía",  "Paula",
                              "Laura",   "Cristina", "Nuria",    "Pilar",  "Rosa",   "Isabel",  "Julia",  "Irene",
                              "Alba",    "Noelia",   "Raquel",   "Silvia", "Teresa", "Inés",    "Mónica", "Susana",
                              "Eva",     "Clara",    "Patricia", "Sara",   "Lidia",  "Yolanda", "Amparo", "Concha",
                              "Maribel", "Vero",     "Almudena", "Esther", "Olga",   "Lorena",  "Ainhoa", "Nerea"};
const char* const kMen[] = {"Luis",   "Javi",   "Pepe",    "Manolo", "Antonio", "Jorge",    "Carlos", "Pablo",
                            "Sergio", "Álvaro", "Rubén",   "Diego",  "Andrés",  "Fernando", "Raúl",   "Óscar",
                            "Iván",   "Marcos", "Alberto", "Juanma", "Quique",  "Nacho",    "Toni",   "Dani",
                            "Miguel", "Rafa",   "Jesús",   "Adrián", "Víctor",  "Hugo",     "Mario",  "Gonzalo",
                            "Txema",  "Xavi",   "Jordi",   "Iker",   "Unai",    "Borja",    "Julen",  "Chema"};
const char* const kSuffixes[] = {"_77", "_sur", "33", "_bcn", "xx", "_mad"};

constexpr int kPeoplePool = 150;  // simulated people besides the staff
constexpr int kMaxSeats = 3;      // channels one simulated person sits in at most

}  // namespace

WorldSpec DemoWorld() {
  WorldSpec world;
  // This nick must also be in the staff table, or no simulated person would carry it. The account
  // nicks below must stay out of the name tables, since they start unused.
  world.answeringNick = Ui("Lola");
  world.accounts = {
      {Ui("Tertuliano"), Ui("cafeconleche"), "USUARIOREGISTRADO"},
      {Ui("Gaviota"), Ui("marazul"), "USUARIAREGISTRADA"},
      {Ui("Peñalara"), Ui("sierra"), "OPERADOR"},
  };

  for (const StaffDef& s : kStaff) world.people.append({Ui(s.nick), s.type, true});

  // The crowd: plain names first, then the same names with a suffix.
  QList<SimulatedSpec> crowd;
  // Round 0 gives 80 plain names, 40 women and 40 men in turn; round 1 gives the missing 70 and
  // stops after the first 35 pairs.
  for (int round = 0; crowd.size() < kPeoplePool; ++round) {
    for (int i = 0; i < 40 && crowd.size() < kPeoplePool; ++i) {
      for (int woman = 1; woman >= 0 && crowd.size() < kPeoplePool; --woman) {
        QByteArray nick = Ui(woman ? kWomen[i] : kMen[i]);
        // In round 1 the suffix follows the name's index: Ana and Luis get "_77", Bea and Javi get
        // "_sur", and the seventh pair starts again at "_77".
        if (round > 0) nick += kSuffixes[(round - 1 + i) % std::size(kSuffixes)];
        const int n = static_cast<int>(crowd.size());
        // Two in five are registered: numbers 0 and 1 are, 2 to 4 are not, 5 is again.
        const bool registered = n % 5 < 2;
        const QByteArray type =
            registered ? (woman ? "USUARIAREGISTRADA" : "USUARIOREGISTRADO") : "USUARIONOREGISTRADO";
        crowd.append({nick, type, false});
      }
    }
  }

  QHash<QByteArray, int> seats;  // folded nick -> channels
  for (const ChannelDef& def : kChannels) {
    ChannelSpec c;
    c.category = Ui(def.category);
    c.channel = Ui(def.channel);
    c.topic = Ui(def.topic);
    c.key = Ui(def.key);
    c.capacity = def.capacity;
    c.stable = def.stable;
    if (!world.categories.contains(c.category)) world.categories.append(c.category);
    for (const StaffDef& s : kStaff) {
      for (const char* room : s.rooms) {
        if (Ui(room) == c.channel) c.residents.append(Ui(s.nick));
      }
    }
    world.channels.append(c);
  }

  // Fill every channel with people from the crowd, walking it with a stride
  // so that neighbouring channels get different people.
  qsizetype cursor = 0;
  for (int ci = 0; ci < static_cast<int>(std::size(kChannels)); ++ci) {
    ChannelSpec& c = world.channels[ci];
    QSet<QByteArray> present;
    for (const QByteArray& r : c.residents) present.insert(Fold(r));
    int guard = 0;
    // The wanted number includes the staff already seated: Charla asks for 14, has 5 staff and
    // takes 9 from the crowd. The guard ends the search after 1500 steps, so a channel that cannot
    // be filled stays short instead of looping for good.
    while (c.residents.size() < kChannels[ci].people && guard++ < 10 * kPeoplePool) {
      // 7 shares no factor with 150, so the walk meets the whole crowd before it repeats. The
      // cursor runs on from channel to channel; the first person seated is number 7, Manolo.
      cursor = (cursor + 7) % crowd.size();
      const QByteArray key = Fold(crowd[cursor].nick);
      if (present.contains(key) || seats.value(key) >= kMaxSeats) continue;
      present.insert(key);
      seats[key] += 1;
      c.residents.append(crowd[cursor].nick);
    }
  }
  for (const SimulatedSpec& p : crowd) world.people.append(p);
  return world;
}

}  // namespace tertul::server
