#pragma once

// Makes the storage page known to the app's screens by name.
namespace ombrel::settings::storage {

void registerStorageScreen();

}  // namespace ombrel::settings::storage
