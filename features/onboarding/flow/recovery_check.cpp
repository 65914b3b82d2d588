/*
 * Splits a typed recovery phrase into words, looks them up in the BIP39 list and checks the user
 * on up to three randomly drawn positions. splitMnemonic trims and lowers the text, and the other
 * functions expect words in that form. Positions count from 0.
 */
#include "features/onboarding/flow/recovery_check.h"

#include <sodium.h>

#include <QRegularExpression>
#include <algorithm>

#include "core_crypto/src/bip39.h"

namespace ombrel {

QStringList splitMnemonic(const QString& text) {
  static const QRegularExpression whiteSpace(QStringLiteral("\\s+"),
                                             QRegularExpression::UseUnicodePropertiesOption);
  return text.trimmed().toLower().split(whiteSpace, Qt::SkipEmptyParts);
}

std::optional<QString> unknownRecoveryWord(const QStringList& words) {
  const auto& list = crypto::bip39Words();
  for (const QString& word : words) {
    const std::string text = word.toStdString();
    // The binary search relies on the list being sorted in ascending byte order.
    if (!std::binary_search(list.begin(), list.end(), std::string_view(text))) return word;
  }
  return std::nullopt;
}

uint32_t secureRandomBelow(uint32_t bound) {
  // Uniform over 0 to bound - 1, without the bias of a plain modulo.
  return randombytes_uniform(bound);
}

std::vector<int> drawCheckPositions(int wordCount, const RandomBelow& random) {
  // Positions must differ, so asking for three out of two words would loop forever.
  const int wanted = std::min(wordCount, 3);
  std::vector<int> positions;
  while (int(positions.size()) < wanted) {
    const int drawn = int(random(uint32_t(wordCount)));
    // A value out of range from the given source is drawn again.
    if (drawn < 0 || drawn >= wordCount) continue;
    if (std::find(positions.begin(), positions.end(), drawn) == positions.end()) positions.push_back(drawn);
  }
  std::sort(positions.begin(), positions.end());
  return positions;
}

bool typedWordsMatch(const QStringList& words, const std::vector<int>& positions, const QStringList& typed) {
  for (size_t i = 0; i < positions.size(); ++i) {
    const int at = positions[i];
    if (at < 0 || at >= words.size() || int(i) >= typed.size()) return false;
    // Only the typed side is normalized here.
    if (typed[int(i)].trimmed().toLower() != words[at]) return false;
  }
  return true;
}

}  // namespace ombrel
