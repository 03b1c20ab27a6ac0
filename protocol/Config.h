#pragma once
// The four configuration values: compiled-in defaults (CMake cache
// variables) that the environment can override at start-up.
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace tertul {

struct Config {
  QByteArray DefaultWebHost;    // host[:port] of the service before its entry page names one
  QByteArray AccessToken;       // 25 upper-case ASCII letters
  QByteArray ScrambleKey;       // 8 ASCII letters
  QByteArray AuthorWebAddress;  // http or https address
};

// The compiled-in values.
Config BuiltInConfig();

// The built-in values with the TERTUL_* overrides applied. A value that
// breaks its form is refused: the result is empty and *error says why.
// getenv is the environment lookup (qgetenv by default; tests pass their own).
std::optional<Config> LoadConfig(QString* error,
                                 const std::function<QByteArray(const char*)>& getenv = {});

// The form checks, one per value; each returns an empty string when the value is good.
QString CheckWebHost(const QByteArray& value);
QString CheckAccessToken(const QByteArray& value);
QString CheckScrambleKey(const QByteArray& value);
QString CheckWebAddress(const QByteArray& value);

}  // namespace tertul
