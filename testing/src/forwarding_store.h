#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/object_store.h"

namespace ombrel::testing {

// Passes every call to another store; tests override the calls they want to spoil or watch. The other
// store may be a member of the subclass: it is only used once calls arrive.
class ForwardingStore : public storage::ObjectStore {
 public:
  explicit ForwardingStore(storage::ObjectStore& target) : target_(target) {}

  Bytes get(const std::string& k, std::optional<int64_t> s, std::optional<int64_t> e) override {
    return target_.get(k, s, e);
  }
  storage::ObjectData getObject(const std::string& k, std::optional<int64_t> s,
                                std::optional<int64_t> e) override {
    return target_.getObject(k, s, e);
  }
  std::unique_ptr<storage::ByteStream> openRead(const std::string& k, std::optional<int64_t> s,
                                                std::optional<int64_t> e) override {
    return target_.openRead(k, s, e);
  }
  std::optional<storage::ObjectInfo> head(const std::string& k) override { return target_.head(k); }
  storage::ObjectInfo put(const std::string& k, ByteView b, const storage::PutOptions& o) override {
    return target_.put(k, b, o);
  }
  storage::ObjectInfo copy(const std::string& s, const std::string& t, int64_t n, bool p) override {
    return target_.copy(s, t, n, p);
  }
  void deleteObject(const std::string& k) override { target_.deleteObject(k); }
  void deleteMany(const std::vector<std::string>& keys) override { target_.deleteMany(keys); }
  storage::ListPage list(const std::string& p, const storage::ListOptions& o) override {
    return target_.list(p, o);
  }
  std::string createMultipartUpload(const std::string& k) override {
    return target_.createMultipartUpload(k);
  }
  storage::PartEtag uploadPart(const std::string& k, const std::string& u, int n, ByteView b) override {
    return target_.uploadPart(k, u, n, b);
  }
  storage::ObjectInfo completeMultipartUpload(const std::string& k, const std::string& u,
                                              const std::vector<storage::PartEtag>& p) override {
    return target_.completeMultipartUpload(k, u, p);
  }
  void abortMultipartUpload(const std::string& k, const std::string& u) override {
    target_.abortMultipartUpload(k, u);
  }

 private:
  storage::ObjectStore& target_;
};

}  // namespace ombrel::testing
