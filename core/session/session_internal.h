#pragma once

// Helpers shared by the session's source files.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/home_store/home_store.h"
#include "core/log/log.h"
#include "core_base/src/bytes.h"

namespace ombrel::session_detail {

extern const ScopedLog log;

// The fetch of the bucket's bundle gives up after this long.
inline constexpr int64_t kBundleFetchLimitMs = 10'000;

// The store did not answer the bundle fetch within its limit.
class BundleFetchTimedOut : public std::runtime_error {
 public:
  BundleFetchTimedOut() : std::runtime_error("bundle fetch timed out") {}
};

void zero(Bytes& bytes);
void zero(std::optional<Bytes>& bytes);
std::string typeNameOf(std::exception_ptr error);

// Closes a store this code opened for one task when the task ends, also on failure.
class StoreCloser {
 public:
  explicit StoreCloser(std::shared_ptr<storage::ObjectStore> store) : store_(std::move(store)) {}
  ~StoreCloser() { closeOpenedStore(store_); }
  StoreCloser(const StoreCloser&) = delete;
  StoreCloser& operator=(const StoreCloser&) = delete;

 private:
  std::shared_ptr<storage::ObjectStore> store_;
};

inline Bytes readFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw std::filesystem::filesystem_error("cannot read", path, std::make_error_code(std::errc::io_error));
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Deletes every entry inside a folder; entries that cannot be deleted are skipped.
inline void emptyFolder(const std::filesystem::path& folder) {
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

// The plain and encrypted index files of the support folder, with every companion.
void deleteIndexFilesIn(const std::filesystem::path& support);
// The support folder holds a library's index or its local key bundle copy.
bool holdsLibraryFilesIn(const std::filesystem::path& support);

// Keeps the last refresh token a store hands out while create or join run (stores call from their threads).
class RefreshTokenKeeper {
 public:
  RefreshTokenCallback callback() {
    return [state = state_](const std::string& token) {
      std::lock_guard lock(state->mutex);
      state->token = token;
    };
  }
  std::optional<std::string> last() const {
    std::lock_guard lock(state_->mutex);
    return state_->token;
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::optional<std::string> token;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Closes every store put into it when it goes, also on failure.
class OpenedStores {
 public:
  OpenedStores() = default;
  OpenedStores(const OpenedStores&) = delete;
  OpenedStores& operator=(const OpenedStores&) = delete;
  ~OpenedStores() {
    for (auto& store : stores_)
      closeOpenedStore(store);
  }
  std::shared_ptr<storage::ObjectStore> add(std::shared_ptr<storage::ObjectStore> store) {
    stores_.push_back(store);
    return store;
  }

 private:
  std::vector<std::shared_ptr<storage::ObjectStore>> stores_;
};

}  // namespace ombrel::session_detail
