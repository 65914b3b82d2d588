#pragma once

#include <exception>
#include <memory>
#include <string>

#include "core_storage/src/common/object_store.h"
#include "core_storage/src/move/copy_object.h"

namespace ombrel::storage {

// A failure of the store a move reads from, so that the move engine tells it apart from a
// failure of the store it writes to.
class SourceStoreFailure : public std::exception {
 public:
  explicit SourceStoreFailure(std::exception_ptr cause);
  const std::exception_ptr& cause() const { return cause_; }
  // The source store's error.
  const StoreException& storeError() const { return *error_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::exception_ptr cause_;
  std::shared_ptr<StoreException> error_;
  std::string text_;
};

// The move engine's reads of its source store: its store errors, also those inside a read stream, come
// back as SourceStoreFailure, others unchanged.
class MoveSourceReader final : public CopySource {
 public:
  explicit MoveSourceReader(ObjectStore& source) : source_(source) {}
  Bytes get(const std::string& key, std::optional<int64_t> start = std::nullopt,
            std::optional<int64_t> end = std::nullopt) override;
  std::unique_ptr<ByteStream> openRead(const std::string& key, std::optional<int64_t> start = std::nullopt,
                                       std::optional<int64_t> end = std::nullopt) override;

 private:
  ObjectStore& source_;
};

}  // namespace ombrel::storage
