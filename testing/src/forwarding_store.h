/*
 * Passes each storage call on with the same arguments and hands back the inner store's result; an
 * exception from the inner store goes straight through to the caller. It keeps no state beyond the
 * reference, so a subclass overrides a method, does its own work, and calls the base version to
 * reach the real store.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/common/object_store.h"

namespace ombrel::testing {

// A store that hands every call to another one; tests override the calls they watch, script or refuse.
class ForwardingStore : public storage::ObjectStore {
 public:
  // Holds a reference and owns nothing, so the inner store must outlive this object.
  explicit ForwardingStore(storage::ObjectStore& inner) : inner_(inner) {}

  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    return inner_.get(key, start, end);
  }
  // Each kind of read goes straight to its counterpart in the inner store. Overriding get
  // therefore leaves getObject and openRead untouched.
  storage::ObjectData getObject(const std::string& key, std::optional<int64_t> start,
                                std::optional<int64_t> end) override {
    return inner_.getObject(key, start, end);
  }
  std::unique_ptr<storage::ByteStream> openRead(const std::string& key, std::optional<int64_t> start,
                                                std::optional<int64_t> end) override {
    return inner_.openRead(key, start, end);
  }
  std::optional<storage::ObjectInfo> head(const std::string& key) override { return inner_.head(key); }
  storage::ObjectInfo put(const std::string& key, ByteView bytes,
                          const storage::PutOptions& options) override {
    return inner_.put(key, bytes, options);
  }
  storage::ObjectInfo copy(const std::string& source, const std::string& target, int64_t size,
                           bool publicRead) override {
    return inner_.copy(source, target, size, publicRead);
  }
  void deleteObject(const std::string& key) override { inner_.deleteObject(key); }
  // Goes to the inner store as one call and does not pass through this object's deleteObject, so a
  // test that watches deletions overrides both.
  void deleteMany(const std::vector<std::string>& keys) override { inner_.deleteMany(keys); }
  storage::ListPage list(const std::string& prefix, const storage::ListOptions& options) override {
    return inner_.list(prefix, options);
  }
  // The upload id comes from the inner store, and the part, complete and abort calls give it back
  // unchanged.
  std::string createMultipartUpload(const std::string& key) override {
    return inner_.createMultipartUpload(key);
  }
  storage::PartEtag uploadPart(const std::string& key, const std::string& uploadId, int number,
                               ByteView bytes) override {
    return inner_.uploadPart(key, uploadId, number, bytes);
  }
  storage::ObjectInfo completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                              const std::vector<storage::PartEtag>& parts) override {
    return inner_.completeMultipartUpload(key, uploadId, parts);
  }
  void abortMultipartUpload(const std::string& key, const std::string& uploadId) override {
    inner_.abortMultipartUpload(key, uploadId);
  }

 private:
  storage::ObjectStore& inner_;
};

}  // namespace ombrel::testing
