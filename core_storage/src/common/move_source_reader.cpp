/*
 * Passes reads through to one object store and turns each StoreException from them into a
 * SourceStoreFailure that carries the original exception. An opened stream is wrapped as well,
 * because a read can still fail in next() long after openRead() has succeeded. Exceptions of other
 * types pass through untouched.
 */
#include "core_storage/src/common/move_source_reader.h"

namespace ombrel::storage {

SourceStoreFailure::SourceStoreFailure(std::exception_ptr cause) : cause_(std::move(cause)) {
  // Rethrowing is how the type behind an exception_ptr is found, so the cause must not be null.
  // error_ holds a plain StoreException copy even when a subclass was thrown; cause_ keeps the
  // original object.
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

namespace {

class SourceStream final : public ByteStream {
 public:
  explicit SourceStream(std::unique_ptr<ByteStream> inner) : inner_(std::move(inner)) {}
  std::optional<Bytes> next() override {
    try {
      return inner_->next();
    } catch (const StoreException&) {
      throw SourceStoreFailure(std::current_exception());
    }
  }
  void cancel() override { inner_->cancel(); }
  void giveBack(Bytes spent) override { inner_->giveBack(std::move(spent)); }

 private:
  std::unique_ptr<ByteStream> inner_;
};

}  // namespace

std::unique_ptr<ByteStream> MoveSourceReader::openRead(const std::string& key, std::optional<int64_t> start,
                                                       std::optional<int64_t> end) {
  try {
    return std::make_unique<SourceStream>(source_.openRead(key, start, end));
  } catch (const StoreException&) {
    throw SourceStoreFailure(std::current_exception());
  }
}

}  // namespace ombrel::storage
