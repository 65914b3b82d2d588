#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "core_sync/src/db/connection.h"
#include "core_sync/src/db/index_key.h"

namespace ombrel::sync::db {

enum class IndexOutcome { ready, migrated, migrationFailed, noCipher, movedAside };

// Which index file to open, and with which key (absent for the plain file).
struct PreparedIndex {
  std::string path;
  std::shared_ptr<const IndexKey> key;
  IndexOutcome outcome = IndexOutcome::ready;
  std::optional<std::string> message;  // migrationFailed only
  bool plaintextLeft = false;
};

struct PrepareOptions {
  // Tests only: pretend the build has no cipher.
  std::function<bool()> cipherProbe;
  // Tests only: accept a plain index (no cipher, or a failed migration) instead of failing. The app never
  // falls back to a plain index.
  bool allowPlainIndex = false;
};

// The two files of one library's index and what is done to them before the index opens.
class IndexFiles {
 public:
  IndexFiles(std::filesystem::path plainPath, std::filesystem::path encryptedPath)
      : plainPath_(std::move(plainPath)), encryptedPath_(std::move(encryptedPath)) {}

  const std::filesystem::path& plainPath() const { return plainPath_; }
  const std::filesystem::path& encryptedPath() const { return encryptedPath_; }

  // Runs the preparation on a worker thread; its errors come back through the future unchanged.
  std::future<PreparedIndex> prepare(std::shared_ptr<const IndexKey> key, bool migrate,
                                     PrepareOptions options = {}) const;
  // The preparation itself, on the calling thread.
  PreparedIndex prepareIndex(const std::shared_ptr<const IndexKey>& key, bool migrate,
                             const PrepareOptions& options = {}) const;

  // True while a plain index waits for its migration (background work stays away then).
  bool awaitsMigration() const;
  // Moves the encrypted index and its companions aside to ".unreadable".
  void quarantine() const;

 private:
  bool keyFits(const IndexKey& key) const;
  void migrateToEncrypted(const IndexKey& key, std::string& step) const;
  bool removePlainIndex() const;

  std::filesystem::path plainPath_;
  std::filesystem::path encryptedPath_;
};

// Deletes the file and its -wal, -shm and -journal companions, each when it exists.
void deleteIndexFiles(const std::filesystem::path& path);

// The setup every connection to the index runs first: the key (when given) and a busy timeout.
std::function<void(Connection&)> indexOpenHook(std::shared_ptr<const IndexKey> key);

bool cipherAvailable();

// A short description of an error with no message text and no path in it.
std::string describeFailure(std::exception_ptr error);

}  // namespace ombrel::sync::db
