/*
 * Rates a passphrase in two stages: its length or the common-password check can settle the result
 * at once, otherwise a score made of length, distinct characters, character classes and words
 * decides. The common check reduces the text to simpler forms and looks each one up in a word
 * list. The advice text runs the same rating, then asks the common check again to tell the two
 * weak cases apart.
 */
#include "features/onboarding/flow/passphrase_strength.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <array>

namespace ombrel {
namespace {

// Built once, on first use. Entries must be lower case, because isCommonPassphrase lowers the text
// before the lookup and an entry with a capital would never match.
const QSet<QString>& commonWords() {
  static const QSet<QString> words = [] {
    static const char* const list[] = {
        "password",   "passwort",     "kennwort",   "pass",       "passwd",     "passw",         "qwerty",
        "qwertz",     "azerty",       "qwertyuiop", "qwertzuiop", "asdf",       "asdfgh",        "asdfghjkl",
        "zxcvbn",     "zxcvbnm",      "yxcvbnm",    "qazwsx",     "qweasd",     "qweasdzxc",     "1q2w3e4r",
        "1q2w3e4r5t", "1qaz2wsx",     "q1w2e3r4",   "abc",        "abcd",       "abcde",         "abcdef",
        "abcdefg",    "abcdefgh",     "letmein",    "welcome",    "willkommen", "hello",         "hallo",
        "iloveyou",   "ichliebedich", "loveyou",    "lovely",     "admin",      "administrator", "root",
        "login",      "user",         "guest",      "master",     "secret",     "geheim",        "changeme",
        "test",       "testing",      "default",    "access",     "trustno",    "whatever",      "freedom",
        "sunshine",   "princess",     "monkey",     "dragon",     "shadow",     "superman",      "batman",
        "starwars",   "pokemon",      "football",   "fussball",   "baseball",   "soccer",        "hockey",
        "liverpool",  "chelsea",      "arsenal",    "schalke",    "bayern",     "computer",      "internet",
        "google",     "samsung",      "iphone",     "android",    "summer",     "sommer",        "winter",
        "spring",     "autumn",       "herbst",     "michael",    "jennifer",   "jessica",       "daniel",
        "thomas",     "charlie",      "ashley",     "jordan",     "hunter",     "killer",        "ginger",
        "pepper",     "cookie",       "flower",     "schatz",     "baby",       "angel",         "family",
        "familie",    "photo",        "photos",     "foto",       "fotos",      "picture",       "pictures",
        "library",    "ombrel",       "mustang",    "ferrari",    "mercedes",   "porsche",
    };
    QSet<QString> set;
    for (const char* word : list)
      set.insert(QString::fromLatin1(word));
    return set;
  }();
  return words;
}

// Digits and symbols that stand in for letters.
QChar plainLetter(QChar c) {
  // Each sign has a single reading: '1' stands for i, not for l.
  switch (c.unicode()) {
    case '0':
      return QLatin1Char('o');
    case '1':
      return QLatin1Char('i');
    case '3':
      return QLatin1Char('e');
    case '4':
      return QLatin1Char('a');
    case '5':
      return QLatin1Char('s');
    case '7':
      return QLatin1Char('t');
    case '@':
      return QLatin1Char('a');
    case '$':
      return QLatin1Char('s');
    case '!':
      return QLatin1Char('i');
    default:
      return c;
  }
}

const QRegularExpression& digitsOnly() {
  static const QRegularExpression pattern(QStringLiteral("^[0-9]+$"));
  return pattern;
}

// Anything but the letters a word can be made of, at either end.
const QRegularExpression& aroundTheWord() {
  // The two alternatives let remove() cut both ends in one call: "!!hello2024" leaves "hello".
  // Digits between letters stay, so "p4ssw0rd" is unchanged here.
  static const QRegularExpression pattern(QStringLiteral("^[^a-zäöüß]+|[^a-zäöüß]+$"));
  return pattern;
}

const QRegularExpression& whiteSpaceRun() {
  static const QRegularExpression pattern(QStringLiteral("\\s+"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

bool listedOrRepeated(const QString& text) {
  if (commonWords().contains(text)) return true;
  for (int k : {2, 3}) {
    // The length must divide evenly. "hallohallohallo" has 15 characters, so k = 2 is skipped and
    // k = 3 gives the part "hallo", which is listed.
    if (text.size() % k != 0) continue;
    const QString part = text.left(text.size() / k);
    if (part.repeated(k) == text && commonWords().contains(part)) return true;
  }
  return false;
}

}  // namespace

bool isCommonPassphrase(const QString& text) {
  const QString s = text.trimmed().toLower();
  if (s.isEmpty()) return false;
  if (digitsOnly().match(s).hasMatch()) {
    // Repeating the ten digits lets a run wrap around: "8901234" is found in the rising text.
    // Digit-only input is decided here and doesn't reach the word list.
    static const QString rising = QStringLiteral("0123456789").repeated(4);
    static const QString falling = QStringLiteral("9876543210").repeated(4);
    return rising.contains(s) || falling.contains(s);
  }
  QString core = s;
  core.remove(aroundTheWord());
  // Without a single letter, as in "12-34-56", there is no word to look up.
  if (core.isEmpty()) return false;
  QString plain = core;
  for (QChar& c : plain)
    c = plainLetter(c);
  QStringList tried;
  // Each form catches what the others miss: "1q2w3e4r" is listed as typed but loses its first
  // digit in core, "password99" needs core, and "p4ssw0rd!" needs plain. The ends are cut before
  // letters are swapped in, or the final '!' would turn into an i and spoil the match.
  for (const QString* candidate : std::array<const QString*, 3>{&s, &core, &plain}) {
    if (tried.contains(*candidate)) continue;
    tried.push_back(*candidate);
    if (listedOrRepeated(*candidate)) return true;
  }
  return false;
}

PassphraseStrength passphraseStrength(const QString& passphrase) {
  // Counts code points, so a character that takes two UTF-16 units, such as most emoji, counts
  // once.
  const QList<uint> points = passphrase.toUcs4();
  const int n = int(points.size());
  if (n < 8) return PassphraseStrength::tooShort;
  if (isCommonPassphrase(passphrase)) return PassphraseStrength::weak;
  const int distinct = int(QSet<uint>(points.begin(), points.end()).size());
  std::array<bool, 4> classes{};
  for (uint c : points) {
    if (c >= 'a' && c <= 'z') {
      classes[0] = true;
    } else if (c >= 'A' && c <= 'Z') {
      classes[1] = true;
    } else if (c >= '0' && c <= '9') {
      classes[2] = true;
    } else {
      // Everything else lands in this class, blanks and letters outside ASCII included.
      classes[3] = true;
    }
  }
  const int classCount = int(std::count(classes.begin(), classes.end(), true));
  int words = 0;
  for (const QString& piece : passphrase.trimmed().split(whiteSpaceRun())) {
    // Pieces of one or two characters, such as "of", earn nothing as words.
    if (piece.size() > 2) ++words;
  }
  // Twice the distinct count caps the length, so repetition doesn't pay: "aaaaaaaa" gets min(8, 2)
  // + 2 = 4, weak. "Sunflower7" gets min(10, 20) + 2 * 3 = 16, fair. "correct horse battery
  // staple" gets min(28, 26) + 2 * 2 + 3 * 4 = 42, strong. A single word earns no word bonus.
  const int score = std::min(n, 2 * distinct) + 2 * classCount + (words >= 2 ? 3 * words : 0);
  // Strong starts at 26 and fair at 16.
  if (score > 25) return PassphraseStrength::strong;
  if (score > 15) return PassphraseStrength::fair;
  return PassphraseStrength::weak;
}

QString passphraseStrengthText(const QString& passphrase) {
  switch (passphraseStrength(passphrase)) {
    case PassphraseStrength::tooShort:
      return QStringLiteral("At least 8 characters");
    case PassphraseStrength::weak:
      if (isCommonPassphrase(passphrase))
        return QStringLiteral(
            "Among the first passwords anyone tries. Whoever can read your storage can guess without limit.");
      return QStringLiteral(
          "Easy to guess. Whoever can read your storage can guess without limit, so add a word or two.");
    case PassphraseStrength::fair:
      return QStringLiteral("Fair");
    case PassphraseStrength::strong:
      return QStringLiteral("Strong");
  }
  return {};
}

}  // namespace ombrel
