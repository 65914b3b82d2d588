#include "features/onboarding/flow/passphrase_strength.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

const QString kCommonAdvice = QStringLiteral(
    "Among the first passwords anyone tries. Whoever can read your storage can guess without limit.");
const QString kWeakAdvice = QStringLiteral(
    "Easy to guess. Whoever can read your storage can guess without limit, so add a word or two.");

struct StrengthCase {
  QString passphrase;
  PassphraseStrength strength;
  QString advice;
};

TEST(PassphraseStrength, RatesTheTextAsTyped) {
  using enum PassphraseStrength;
  const StrengthCase cases[] = {
      {"", tooShort, "At least 8 characters"},
      {"abcdefg", tooShort, "At least 8 characters"},
      // Seven code points outside the basic plane are fourteen UTF-16 units, still too short.
      {QString::fromUtf8("😀😀😀😀😀😀😀"), tooShort, "At least 8 characters"},
      {QString::fromUtf8("😀😀😀😀😀😀😀😀"), weak, kWeakAdvice},
      {"password", weak, kCommonAdvice},
      {"PassWord", weak, kCommonAdvice},
      {"  password  ", weak, kCommonAdvice},
      {"password123!", weak, kCommonAdvice},
      {"2024-sunshine", weak, kCommonAdvice},
      {"p@ssw0rd", weak, kCommonAdvice},
      {"P4SSW0RD", weak, kCommonAdvice},
      {"sunsh1ne", weak, kCommonAdvice},
      {"passwordpassword", weak, kCommonAdvice},
      {"fotosfotosfotos", weak, kCommonAdvice},
      {"ombrelombrel", weak, kCommonAdvice},
      {"12345678", weak, kCommonAdvice},
      {"89012345", weak, kCommonAdvice},
      {"10987654", weak, kCommonAdvice},
      {"0123456789012345678901234567890123456789", weak, kCommonAdvice},
      // Longer than the reference runs: rated by its score, min(41, 20) + 2 = 22.
      {"01234567890123456789012345678901234567890", fair, "Fair"},
      // Eight different digits that form no run score 8 + 2.
      {"13572468", weak, kWeakAdvice},
      // The same letter eight times scores 2 + 2.
      {"aaaaaaaa", weak, kWeakAdvice},
      {"        ", weak, kWeakAdvice},
      // Three short words: 12 + 4 + 9 = 25 is fair, one letter more is strong.
      {"cat dog bird", fair, "Fair"},
      {"cats dog bird", strong, "Strong"},
      // Letters outside a to z count as other characters: 13 + 2 + 9.
      {QString::fromUtf8("שלום עולם טוב"), fair, "Fair"},
      // A combining accent is a code point of its own: 13 + 4 + 6.
      {QString::fromUtf8("cafe\u0301 au lait"), fair, "Fair"},
      {"Tulip-Harbor 42 quietly", strong, "Strong"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.passphrase.toStdString());
    EXPECT_EQ(passphraseStrength(c.passphrase), c.strength);
    EXPECT_EQ(passphraseStrengthText(c.passphrase), c.advice);
  }
}

TEST(PassphraseStrength, LongTextsAreRatedWithoutTrouble) {
  EXPECT_EQ(passphraseStrength(QStringLiteral("ab").repeated(5000)), PassphraseStrength::weak);
  QString mixed;
  for (int i = 0; i < 10000; ++i)
    mixed.append(QChar(u'a' + i % 26)).append(i % 7 == 0 ? QStringLiteral(" ") : QString());
  EXPECT_EQ(passphraseStrength(mixed), PassphraseStrength::strong);
  EXPECT_FALSE(isCommonPassphrase(QString(10000, QChar(u'7'))));
}

TEST(CommonPassphrase, FindsListedWordsAndRunsOnly) {
  const std::pair<QString, bool> cases[] = {
      {"", false},
      {"   ", false},
      {"!!!!", false},
      {"1234567", true},
      {"9876", true},
      {"1357", false},
      {"photos", true},
      {"Porsche", true},
      {"abcabcabc", true},
      {"abcabcabcabc", false},
      {"1q2w3e4r", true},
      {"sch@tz", true},
      {"tulip", false},
      {"password tulip", false},
      {QString::fromUtf8("ÄPFEL"), false},
  };
  for (const auto& [text, common] : cases) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(isCommonPassphrase(text), common);
  }
}

}  // namespace
}  // namespace ombrel
