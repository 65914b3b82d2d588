#pragma once

#include <string>

namespace ombrel::testing {

// The private keyring of with_keyring.sh, driven over its D-Bus session as a user's desktop would: the
// login collection locked, and unlocked again with its password (no prompt). Both fail the test on error.
void lockLoginKeyring();
void unlockLoginKeyring();
// The login collection deleted with every entry in it, as on a desktop whose keyring lost it: the service
// still runs, with no default collection.
void deleteLoginKeyring();

// The keyring daemon replaced by a new one that opens the same login keyring, as when a desktop's keyring
// restarts under a running program; returns once the new one owns the service's name.
void restartKeyring();

// The password with_keyring.sh gave the login keyring.
inline constexpr const char* kKeyringPassword = "keyring-test";

}  // namespace ombrel::testing
