#pragma once

namespace ombrel::settings {

// The page at "/settings" and the pages of its own rows (change passphrase, recovery phrase, lost
// device). Rows that belong to other features come from them by name.
void registerSettingsScreen();

}  // namespace ombrel::settings
