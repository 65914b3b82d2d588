#include "core_storage/src/common/move_source_reader.h"

namespace ombrel::storage {

SourceStoreFailure::SourceStoreFailure(std::exception_ptr cause) : cause_(std::move(cause)) {
  try {
    std::rethrow_exception(cause_);
  } catch (const StoreException& e) {
    error_ = std::make_shared<StoreException>(e);
    text_ = "SourceStoreFailure(" + e.toString() + ")";
  } catch (...) {
    error_ = std::make_shared<StoreException>("source read failed");
    text_ = "SourceStoreFailure";
  }
}

Bytes MoveSourceReader::get(const std::string& key, std::optional<int64_t> start,
                            std::optional<int64_t> end) {
  try {
    return source_.get(key, start, end);
  } catch (const StoreException&) {
    throw SourceStoreFailure(std::current_exception());
  }
}

}  // namespace ombrel::storage
