#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ombrel {

// The words of a recovery phrase: blanks at both ends dropped, lower case, split at every run of white
// space.
QStringList splitMnemonic(const QString& text);

// The first of the words that is not in the recovery word list; none when all are.
std::optional<QString> unknownRecoveryWord(const QStringList& words);

// A uniform whole number below `bound`; the default is the secure random source.
using RandomBelow = std::function<uint32_t(uint32_t bound)>;
uint32_t secureRandomBelow(uint32_t bound);

// Up to three different positions of `wordCount` words, ascending: the words the user types back.
std::vector<int> drawCheckPositions(int wordCount, const RandomBelow& random = secureRandomBelow);

// Whether each typed text, without blanks around it and in lower case, is the word at its position.
bool typedWordsMatch(const QStringList& words, const std::vector<int>& positions, const QStringList& typed);

}  // namespace ombrel
