// tertul-server: the stand-in chat service on this machine.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "Config.h"
#include "Descriptors.h"
#include "Service.h"
#include "StopSignals.h"

using namespace tertul;
using namespace tertul::server;

namespace {

// Writes by length, so a zero byte would not cut the line short. The flush makes the line visible
// at once even when the stream is a pipe or a file.
void Print(FILE* stream, const QByteArray& line) {
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// Leaves *port untouched on failure, so the default in the options survives. Empty text, "-1" and
// "65536" are refused; "0" passes and asks for any free port.
bool ParsePort(const QString& text, quint16* port) {
  bool ok = false;
  const uint value = text.toUInt(&ok);
  if (!ok || value > 65535) return false;
  *port = static_cast<quint16>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything can start a thread: every thread must leave the two
  // signals to the signalfd.
  BlockStopSignals();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tertul-server"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TERTUL_RELEASE));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("The stand-in chat service for Tertul: the web pages the client reads to find the chat\n"
                     "server, and the chat server itself with a demo world of channels and people."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption httpPortOption(QStringLiteral("http-port"),
                                          QStringLiteral("Port of the web pages (default 8080; 0: any free port)."),
                                          QStringLiteral("port"), QStringLiteral("8080"));
  const QCommandLineOption chatPortOption(QStringLiteral("chat-port"),
                                          QStringLiteral("Port of the chat server (default 8889; 0: any free port)."),
                                          QStringLiteral("port"), QStringLiteral("8889"));
  const QCommandLineOption bindOption(QStringLiteral("bind"),
                                      QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                      QStringLiteral("address"), QStringLiteral("127.0.0.1"));
  const QCommandLineOption quietOption(QStringLiteral("quiet"),
                                       QStringLiteral("No simulated activity: nobody chats, comes, goes or answers."));
  const QCommandLineOption maxDescriptorsOption(
      QStringLiteral("max-descriptors"),
      QStringLiteral("Open descriptors the process may hold (default: as many as the system allows)."),
      QStringLiteral("count"));
  const QCommandLineOption logCommandsOption(
      QStringLiteral("log-commands"),
      QStringLiteral("Log what the clients do: logins, joins, lines (their length only), private rooms."));
  parser.addOptions({httpPortOption, chatPortOption, bindOption, quietOption, maxDescriptorsOption, logCommandsOption});

  // Returns the exit status 2, so that a caller can report the error and leave main in one
  // statement.
  auto usageError = [&](const QString& message) {
    Print(stderr, "tertul-server: " + message.toUtf8() + "\nTry 'tertul-server --help'.");
    return 2;
  };
  // parse() only records what it finds, unlike process(), which would end the program itself with
  // its own status on an error. That is why help and version are handled by hand here; showHelp()
  // and showVersion() do not return.
  if (!parser.parse(QCoreApplication::arguments())) return usageError(parser.errorText());
  if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
  if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
  if (!parser.positionalArguments().isEmpty())
    return usageError(QStringLiteral("unexpected argument: ") + parser.positionalArguments().first());

  ServiceOptions options;
  if (!ParsePort(parser.value(httpPortOption), &options.httpPort))
    return usageError(QStringLiteral("--http-port needs a number from 0 to 65535"));
  if (!ParsePort(parser.value(chatPortOption), &options.chatPort))
    return usageError(QStringLiteral("--chat-port needs a number from 0 to 65535"));
  const QString bind = parser.value(bindOption);
  if (bind == QLatin1String("localhost")) {
    options.bind = QHostAddress(QHostAddress::LocalHost);
  } else if (!options.bind.setAddress(bind)) {
    return usageError(QStringLiteral("--bind needs an IP address, such as 127.0.0.1 or ::1"));
  }
  options.quiet = parser.isSet(quietOption);
  options.logCommands = parser.isSet(logCommandsOption);
  // 0 stands for "not given". It cannot come from the command line, where numbers under 32 are
  // refused.
  int maxDescriptors = 0;
  if (parser.isSet(maxDescriptorsOption)) {
    bool ok = false;
    maxDescriptors = parser.value(maxDescriptorsOption).toInt(&ok);
    if (!ok || maxDescriptors < 32) return usageError(QStringLiteral("--max-descriptors needs a number of 32 or more"));
  }

  QString error;
  // Settings are read after the command line, so --help works even when they are bad. A bad
  // setting ends with status 2, like a usage error.
  const std::optional<Config> config = LoadConfig(&error);
  if (!config) {
    Print(stderr, "tertul-server: " + error.toUtf8());
    return 2;
  }
  options.chat.scrambleKey = config->ScrambleKey;
  options.chat.accessToken = config->AccessToken;
  // The log goes to stderr, so the two address lines on stdout stay easy to read for a script that
  // starts the service.
  options.log = [](const QByteArray& line) { Print(stderr, line); };

  // As many descriptors as the system lets the process have: the connection
  // limits, not the descriptor limit, should be what turns clients away.
  // A smaller limit on request shows how the service behaves without them.
  if (maxDescriptors > 0) {
    if (!descriptors::SetLimit(maxDescriptors)) {
      Print(stderr, "tertul-server: cannot limit the open descriptors to " + QByteArray::number(maxDescriptors));
      return 2;
    }
  } else {
    descriptors::RaiseLimit();
  }

  // Status 1 from here on means that the system refused something, while 2 above means that the
  // program was started with unusable values.
  StopSignals stop;
  if (!stop.IsValid()) {
    Print(stderr, "tertul-server: cannot watch SIGINT and SIGTERM");
    return 1;
  }
  // Declared after app and stop, so it is destroyed before them and still has the application
  // object while it shuts down.
  Service service(options);
  if (!service.Start(&error)) {
    Print(stderr, "tertul-server: cannot listen on " + bind.toUtf8() + ", " + error.toUtf8());
    return 1;
  }
  QByteArray host = options.bind.toString().toLatin1();
  if (host.contains(':')) host = "[" + host + "]";
  // The ports are read back from the service and not from the options, because a requested 0
  // becomes a real number only once the service listens.
  Print(stdout, "tertul-server: web pages at http://" + host + ":" + QByteArray::number(service.HttpPort()) +
                    "/chat/azulframe.htm");
  Print(stdout, "tertul-server: chat server at " + host + ":" + QByteArray::number(service.ChatPort()) +
                    (options.quiet ? " (quiet)" : ""));

  // quit() makes exec() return 0, so main ends normally and the destructors of the service and the
  // watcher run.
  QObject::connect(&stop, &StopSignals::stopRequested, &app, [](const QByteArray& name) {
    Print(stderr, "tertul-server: " + name + ", stopping");
    QCoreApplication::quit();
  });
  const int status = QCoreApplication::exec();
  return status;
}
