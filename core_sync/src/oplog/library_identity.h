#pragma once

#include <stdexcept>
#include <string>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel::sync {

// The index was made for another library or another device; `key` names the kv entry that differs.
class IdentityMismatch : public std::runtime_error, public storage::ClassifiedError {
 public:
  explicit IdentityMismatch(std::string key)
      : std::runtime_error("IdentityMismatch(" + key + ")"), key_(std::move(key)) {}
  const std::string& key() const { return key_; }
  storage::KnownError knownError() const override { return {storage::KnownErrorKind::identityMismatch, {}}; }

 private:
  std::string key_;
};

struct LibraryIdentity {
  // Writes the library and device ids on first use; throws IdentityMismatch (writing nothing) when the
  // index already holds other ids. The library id is checked first.
  static void record(db::LibraryDb& db, const std::string& deviceId, const std::string& libraryId);
};

}  // namespace ombrel::sync
