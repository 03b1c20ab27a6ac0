/*
 * Builds the program's settings and refuses them as a whole if one is malformed. The built-in
 * values are copied first, then a table pairs each field with its environment variable and its
 * check. One loop overrides and checks field by field, stopping at the first problem.
 */
#include "Config.h"

#include <QUrl>

#include "ConfigDefaults.h"

namespace tertul {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Initialised by position: the four fields share one type, so values swapped against the order in
// Config would still compile.
Config BuiltInConfig() {
  return Config{TERTUL_DEFAULT_WEB_HOST_VALUE, TERTUL_ACCESS_TOKEN_VALUE, TERTUL_SCRAMBLE_KEY_VALUE,
                TERTUL_AUTHOR_WEB_ADDRESS_VALUE};
}

QString CheckWebHost(const QByteArray& value) {
  if (value.isEmpty()) return QStringLiteral("is empty");
  if (value.size() > 255) return QStringLiteral("is longer than 255 characters");
  for (char c : value) {
    const bool ok = IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' ||
                    c == '[' || c == ']' || c == '_';
    if (!ok) return QStringLiteral("must be a host name or address, optionally with :port");
  }
  return {};
}

QString CheckAccessToken(const QByteArray& value) {
  if (value.size() != 25) return QStringLiteral("must be exactly 25 upper-case letters A-Z");
  for (char c : value) {
    if (c < 'A' || c > 'Z') return QStringLiteral("must be exactly 25 upper-case letters A-Z");
  }
  return {};
}

// ASCII letters are 65 to 122, within the 1-255 the scrambler needs to keep 0x00 out of scrambled
// bytes.
QString CheckScrambleKey(const QByteArray& value) {
  if (value.size() != 8) return QStringLiteral("must be exactly 8 ASCII letters");
  for (char c : value) {
    if (!IsAsciiLetter(c)) return QStringLiteral("must be exactly 8 ASCII letters");
  }
  return {};
}

QString CheckWebAddress(const QByteArray& value) {
  const QUrl url(QString::fromLatin1(value), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
      url.host().isEmpty())
    return QStringLiteral("must be an http:// or https:// address");
  return {};
}

std::optional<Config> LoadConfig(QString* error, const std::function<QByteArray(const char*)>& getenv) {
  const auto lookup = getenv ? getenv : [](const char* name) { return qgetenv(name); };
  Config config = BuiltInConfig();
  // The checks return the end of a sentence without its full stop, because LoadConfig puts the
  // variable's name before it.
  struct Field {
    const char* variable;
    QByteArray* value;
    QString (*check)(const QByteArray&);
  };
  const Field fields[] = {
      {"TERTUL_DEFAULT_WEB_HOST", &config.DefaultWebHost, &CheckWebHost},
      {"TERTUL_ACCESS_TOKEN", &config.AccessToken, &CheckAccessToken},
      {"TERTUL_SCRAMBLE_KEY", &config.ScrambleKey, &CheckScrambleKey},
      {"TERTUL_AUTHOR_WEB_ADDRESS", &config.AuthorWebAddress, &CheckWebAddress},
  };
  for (const Field& f : fields) {
    const QByteArray overridden = lookup(f.variable);
    // Null means not set. An empty but non-null value still replaces the built-in one, and then
    // fails its check.
    const bool fromEnvironment = !overridden.isNull();
    if (fromEnvironment) *f.value = overridden;
    // Built-in values are checked too.
    const QString problem = f.check(*f.value);
    if (!problem.isEmpty()) {
      if (error) {
        // The value itself is not repeated: the token and the key are secrets.
        *error = QStringLiteral("%1 (%2) %3.")
                     .arg(QString::fromLatin1(f.variable),
                          fromEnvironment ? QStringLiteral("from the environment")
                                          : QStringLiteral("built-in value"),
                          problem);
      }
      return std::nullopt;
    }
  }
  return config;
}

}  // namespace tertul
