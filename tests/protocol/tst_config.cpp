// The configuration values: built-in defaults and TERTUL_* overrides.
#include <QtTest>

#include "Config.h"

using namespace tertul;

using Environment = QMap<QByteArray, QByteArray>;

namespace {

// The map is captured by value because callers pass temporaries such as `Lookup({{variable,
// value}})`, and the returned function has to outlive them. A variable set to `""` comes back
// empty but not null, so it stays distinct from an unset one.
std::function<QByteArray(const char*)> Lookup(const Environment& env) {
  return [env](const char* name) { return env.value(name); };  // null when unset
}

// Maps a variable name to the member it should fill, so the tests can loop over `kVariables`
// instead of naming members. An unknown name ends the process through `qFatal`, which is why
// nothing is returned after it.
QByteArray Field(const Config& c, const QByteArray& variable) {
  if (variable == "TERTUL_DEFAULT_WEB_HOST") return c.DefaultWebHost;
  if (variable == "TERTUL_ACCESS_TOKEN") return c.AccessToken;
  if (variable == "TERTUL_SCRAMBLE_KEY") return c.ScrambleKey;
  if (variable == "TERTUL_AUTHOR_WEB_ADDRESS") return c.AuthorWebAddress;
  qFatal("unknown variable %s", variable.constData());
}

// The override tests check the names listed here, and the environment test saves and clears them.
// A new variable needs an entry both here and in `Field`, otherwise its value goes unchecked and a
// setting on the machine can leak into the test.
const QByteArrayList kVariables{"TERTUL_DEFAULT_WEB_HOST", "TERTUL_ACCESS_TOKEN", "TERTUL_SCRAMBLE_KEY",
                                "TERTUL_AUTHOR_WEB_ADDRESS"};

}  // namespace

class TstConfig : public QObject {
  Q_OBJECT

 private slots:
  void defaultsAreValid();
  void override_data();
  void override();
  void allOverridesTogether();
  void malformedValueRefused_data();
  void malformedValueRefused();
  void refusedWithoutErrorText();
  void readsTheProcessEnvironment();
};

void TstConfig::defaultsAreValid() {
  const Config built = BuiltInConfig();
  // The check functions return an error text that is empty for a good value. The second call only
  // supplies that text as the failure message.
  QVERIFY2(CheckWebHost(built.DefaultWebHost).isEmpty(), qPrintable(CheckWebHost(built.DefaultWebHost)));
  QVERIFY2(CheckAccessToken(built.AccessToken).isEmpty(), qPrintable(CheckAccessToken(built.AccessToken)));
  QVERIFY2(CheckScrambleKey(built.ScrambleKey).isEmpty(), qPrintable(CheckScrambleKey(built.ScrambleKey)));
  QVERIFY2(CheckWebAddress(built.AuthorWebAddress).isEmpty(), qPrintable(CheckWebAddress(built.AuthorWebAddress)));
  // Every key byte must be non-zero for the scrambler never to emit 0x00.
  QCOMPARE(built.ScrambleKey.size(), 8);
  QVERIFY(!built.ScrambleKey.contains('\0'));

  QString error = QStringLiteral("untouched");
  // The empty map answers null for each name, so every member must fall back to its built-in
  // value.
  const std::optional<Config> loaded = LoadConfig(&error, Lookup({}));
  QVERIFY(loaded.has_value());
  QCOMPARE(loaded->DefaultWebHost, built.DefaultWebHost);
  QCOMPARE(loaded->AccessToken, built.AccessToken);
  QCOMPARE(loaded->ScrambleKey, built.ScrambleKey);
  QCOMPARE(loaded->AuthorWebAddress, built.AuthorWebAddress);
}

void TstConfig::override_data() {
  QTest::addColumn<QByteArray>("variable");
  QTest::addColumn<QByteArray>("value");

  QTest::newRow("host name") << QByteArray("TERTUL_DEFAULT_WEB_HOST") << QByteArray("chat.example.net");
  QTest::newRow("host and port") << QByteArray("TERTUL_DEFAULT_WEB_HOST") << QByteArray("10.0.0.5:8081");
  QTest::newRow("IPv6 host") << QByteArray("TERTUL_DEFAULT_WEB_HOST") << QByteArray("[::1]:8080");
  QTest::newRow("token") << QByteArray("TERTUL_ACCESS_TOKEN") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXY");
  // The key may mix upper and lower case, unlike the token, whose lower-case form is among the
  // refused rows.
  QTest::newRow("key, mixed case") << QByteArray("TERTUL_SCRAMBLE_KEY") << QByteArray("abcdEFGH");
  QTest::newRow("http address") << QByteArray("TERTUL_AUTHOR_WEB_ADDRESS") << QByteArray("http://example.org/autor");
  QTest::newRow("https address") << QByteArray("TERTUL_AUTHOR_WEB_ADDRESS")
                                 << QByteArray("https://autor.example/p?q=1");
}

void TstConfig::override() {
  QFETCH(QByteArray, variable);
  QFETCH(QByteArray, value);
  QString error;
  const std::optional<Config> loaded = LoadConfig(&error, Lookup({{variable, value}}));
  QVERIFY2(loaded.has_value(), qPrintable(error));
  const Config built = BuiltInConfig();
  // The overridden variable must carry the new value while the other three keep their defaults, so
  // a value stored in the wrong member fails here. `QCOMPARE` returns on the first mismatch.
  for (const QByteArray& v : kVariables) QCOMPARE(Field(*loaded, v), v == variable ? value : Field(built, v));
}

void TstConfig::allOverridesTogether() {
  const Environment env{{"TERTUL_DEFAULT_WEB_HOST", "chat.example.net:81"},
                        {"TERTUL_ACCESS_TOKEN", "ZYXWVUTSRQPONMLKJIHGFEDCB"},
                        {"TERTUL_SCRAMBLE_KEY", "QwErTyUi"},
                        {"TERTUL_AUTHOR_WEB_ADDRESS", "https://autor.example/"}};
  QString error;
  const std::optional<Config> loaded = LoadConfig(&error, Lookup(env));
  QVERIFY2(loaded.has_value(), qPrintable(error));
  // The four values all differ, so two members swapped during loading would show up.
  for (const QByteArray& v : kVariables) QCOMPARE(Field(*loaded, v), env.value(v));
}

void TstConfig::malformedValueRefused_data() {
  QTest::addColumn<QByteArray>("variable");
  QTest::addColumn<QByteArray>("value");

  const QByteArray token("TERTUL_ACCESS_TOKEN");
  // Most token rows break a single rule: this one has 24 letters and the next 26, while the
  // lower-case, digit, space and accented rows keep the accepted length of 25.
  QTest::newRow("token, 24 letters") << token << QByteArray("QWERTYUIOPASDFGHJKLZXCVB");
  QTest::newRow("token, 26 letters") << token << QByteArray("QWERTYUIOPASDFGHJKLZXCVBNM");
  QTest::newRow("token, lower case") << token << QByteArray("qwertyuiopasdfghjklzxcvbn");
  QTest::newRow("token, a digit") << token << QByteArray("QWERTYUIOPASDFGHJKLZXCVB7");
  QTest::newRow("token, a space") << token << QByteArray("QWERTYUIOPASD GHJKLZXCVBN");
  // The literal is split after `\xC1` because `B` is a hex digit and would otherwise be read as
  // part of the escape.
  QTest::newRow("token, accented letter") << token
                                          << QByteArray(
                                                 "QWERTYUIOPASDFGHJKLZXCV\xC1"
                                                 "B");
  // Set but empty is not the same as unset: the value must be refused, not replaced by the
  // default.
  QTest::newRow("token, empty") << token << QByteArray("");

  const QByteArray key("TERTUL_SCRAMBLE_KEY");
  QTest::newRow("key, 7 letters") << key << QByteArray("Zqwmxvb");
  QTest::newRow("key, 9 letters") << key << QByteArray("Zqwmxvbkp");
  QTest::newRow("key, a digit") << key << QByteArray("Zqwm7vbk");
  QTest::newRow("key, non-ASCII letter") << key << QByteArray("Zqwm\xF1vbk");
  // The explicit size of 8 keeps the NUL inside the value. Without it the constructor would stop
  // there and leave the three letters `Zqw`, which would test the length instead.
  QTest::newRow("key, NUL byte") << key << QByteArray("Zqw\0xvbk", 8);
  QTest::newRow("key, a space") << key << QByteArray("Zqw xvbk");
  QTest::newRow("key, empty") << key << QByteArray("");

  const QByteArray host("TERTUL_DEFAULT_WEB_HOST");
  QTest::newRow("host, empty") << host << QByteArray("");
  QTest::newRow("host, a space") << host << QByteArray("chat host.example");
  QTest::newRow("host, a path") << host << QByteArray("chat.example/entrada");
  QTest::newRow("host, user part") << host << QByteArray("intruso@chat.example");
  QTest::newRow("host, too long") << host << QByteArray(256, 'h');

  const QByteArray address("TERTUL_AUTHOR_WEB_ADDRESS");
  QTest::newRow("address, ftp") << address << QByteArray("ftp://ficheros.example/");
  QTest::newRow("address, not a URL") << address << QByteArray("no es una direccion");
  // The scheme is an accepted one, but nothing stands between the second and third slash, so the
  // host is empty.
  QTest::newRow("address, no host") << address << QByteArray("http:///sin-host");
  QTest::newRow("address, script") << address << QByteArray("javascript:alert(1)");
  QTest::newRow("address, empty") << address << QByteArray("");
}

void TstConfig::malformedValueRefused() {
  QFETCH(QByteArray, variable);
  QFETCH(QByteArray, value);
  QString error;
  const std::optional<Config> loaded = LoadConfig(&error, Lookup({{variable, value}}));
  QVERIFY(!loaded.has_value());
  // The message has to name the variable, so that the user knows which setting to correct.
  QVERIFY2(error.contains(QString::fromLatin1(variable)), qPrintable(error));
  // The token and the key are secrets; no value is echoed back.
  if (value.size() >= 4) {
    // The length condition leaves out the empty rows, because every string contains the empty one.
    // The text is searched both as characters and, below, as Latin-1 bytes.
    QVERIFY2(!error.contains(QString::fromLatin1(value)), qPrintable(error));
    QVERIFY2(!error.toLatin1().contains(value), qPrintable(error));
  }
}

void TstConfig::refusedWithoutErrorText() {
  // A null error pointer is allowed: the five-letter key must still be refused, just without a
  // message.
  QVERIFY(!LoadConfig(nullptr, Lookup({{"TERTUL_SCRAMBLE_KEY", "short"}})).has_value());
}

void TstConfig::readsTheProcessEnvironment() {
  // Without a lookup of its own, LoadConfig reads the real environment.
  QHash<QByteArray, QByteArray> saved;
  for (const QByteArray& v : kVariables) {
    // Only variables that were set are saved, so those that were unset stay unset after the
    // restore loop.
    if (qEnvironmentVariableIsSet(v.constData())) saved.insert(v, qgetenv(v.constData()));
    qunsetenv(v.constData());
  }
  qputenv("TERTUL_SCRAMBLE_KEY", "QwErTyUi");
  QString error;
  const std::optional<Config> good = LoadConfig(&error);
  // Seven characters with a digit among them break both the length and the letters-only rule.
  qputenv("TERTUL_SCRAMBLE_KEY", "QwErTy1");
  const std::optional<Config> bad = LoadConfig(&error);
  qunsetenv("TERTUL_SCRAMBLE_KEY");
  // The environment is restored before the first check, because a failing `QVERIFY` returns at
  // once and would leave later code with changed variables.
  for (auto it = saved.cbegin(); it != saved.cend(); ++it) qputenv(it.key().constData(), it.value());

  QVERIFY(good.has_value());
  QCOMPARE(good->ScrambleKey, QByteArray("QwErTyUi"));
  QVERIFY(!bad.has_value());
  QVERIFY(error.contains(QLatin1String("TERTUL_SCRAMBLE_KEY")));
}

QTEST_GUILESS_MAIN(TstConfig)
#include "tst_config.moc"
