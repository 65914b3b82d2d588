#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "core_base/src/bytes.h"
#include "core_sync/src/db/database.h"

// Small pieces the engine's files share.
namespace ombrel::sync::engine {

inline ByteView viewOf(const std::string& text) {
  return ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
inline std::string textOf(ByteView bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A batch that must wait for its device's key: the device stops for this round.
class Unverified : public std::runtime_error {
 public:
  Unverified() : std::runtime_error("unverified batch") {}
};

// The problem line for a failure the round survives: "<area>: " and the store error's brief form,
// `formatWord` for a format error, "unverified batch" for a batch that waits, `otherWord` for the rest.
// Programming errors and a closed index or disposed keys are rethrown: they end the round.
std::string problemLine(const std::string& area, const std::exception_ptr& error,
                        const std::string& formatWord, const std::string& otherWord);
// True for a store failure.
bool isStoreFailure(const std::exception_ptr& error);
// Rethrows the failures that end a round; returns for the rest.
void rethrowIfFatal(const std::exception_ptr& error);

}  // namespace ombrel::sync::engine
