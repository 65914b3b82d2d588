#pragma once

#include <QString>

namespace ombrel {

enum class PassphraseStrength { tooShort, weak, fair, strong };

// The rating shown while a passphrase is chosen, from the text exactly as typed.
PassphraseStrength passphraseStrength(const QString& passphrase);
// Among the passwords anyone tries first: a listed word, also with capitals, blanks, digits or
// punctuation around it, look-alike characters inside it, or written two or three times; or a run of
// digits.
bool isCommonPassphrase(const QString& text);
// The advice under the strength bar.
QString passphraseStrengthText(const QString& passphrase);

}  // namespace ombrel
