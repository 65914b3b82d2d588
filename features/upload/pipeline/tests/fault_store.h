/*
 * Lets a test break an upload at a chosen call to the object store. failOn arms one operation at a
 * time; the operations routed through run are checked against it, forwarded to the inner store and
 * counted once they return. Reads, copy, deleteObject and list go straight to the inner store, so
 * arming or counting them has no effect. The bookkeeping is guarded by a mutex that is not held
 * during the forwarded call, so parallel part uploads stay parallel.
 */
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core_storage/src/common/object_store.h"

namespace ombrel::testing {

// A crash of the process in the middle of a step: nothing in the pipeline catches it.
class SimulatedCrash : public std::runtime_error {
 public:
  SimulatedCrash() : std::runtime_error("simulated crash") {}
};

// Passes every call to an inner store, counts the calls that succeed, and makes the nth call of one
// operation throw what `fault` throws (a crash by default) instead.
class FaultStore final : public storage::ObjectStore {
  template <class F>
  auto run(const std::string& operation, F&& call) {
    std::function<void()> fault;
    {
      std::lock_guard lock(mutex_);
      // The counter moves just for the armed operation, and equality makes the fault strike once.
      // With nth = 2 the first call passes, the second throws and the third passes again. Without
      // a call to failOn, nth_ is 0 and is not matched, since seen_ is raised before the
      // comparison.
      if (operation == operation_ && ++seen_ == nth_) fault = fault_;
    }
    // Runs on a copy and outside the lock, so a fault may itself call failOn or succeeded without
    // a deadlock. A fault that returns instead of throwing lets the call go ahead, which allows a
    // side effect at an exact point.
    if (fault) fault();
    auto result = call();
    std::lock_guard lock(mutex_);
    // Reached when the inner call has returned; if it throws, nothing is counted.
    ++succeeded_[operation];
    return result;
  }

 public:
  explicit FaultStore(storage::ObjectStore& inner) : inner_(inner) {}

  // Counting starts afresh from this call, and an earlier arming is replaced. The success counts
  // are kept.
  void failOn(const std::string& operation, int nth, std::function<void()> fault = nullptr) {
    std::lock_guard lock(mutex_);
    operation_ = operation;
    nth_ = nth;
    seen_ = 0;
    fault_ = fault ? std::move(fault) : [] { throw SimulatedCrash(); };
  }
  int succeeded(const std::string& operation) const {
    std::lock_guard lock(mutex_);
    auto it = succeeded_.find(operation);
    return it == succeeded_.end() ? 0 : it->second;
  }

  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    return inner_.get(key, start, end);
  }
  storage::ObjectData getObject(const std::string& key, std::optional<int64_t> start,
                                std::optional<int64_t> end) override {
    return inner_.getObject(key, start, end);
  }
  std::unique_ptr<storage::ByteStream> openRead(const std::string& key, std::optional<int64_t> start,
                                                std::optional<int64_t> end) override {
    return inner_.openRead(key, start, end);
  }
  std::optional<storage::ObjectInfo> head(const std::string& key) override {
    return run("head", [&] { return inner_.head(key); });
  }
  storage::ObjectInfo put(const std::string& key, ByteView bytes,
                          const storage::PutOptions& options) override {
    return run("put", [&] { return inner_.put(key, bytes, options); });
  }
  storage::ObjectInfo copy(const std::string& sourceKey, const std::string& targetKey, int64_t size,
                           bool publicRead) override {
    return inner_.copy(sourceKey, targetKey, size, publicRead);
  }
  void deleteObject(const std::string& key) override { inner_.deleteObject(key); }
  void deleteMany(const std::vector<std::string>& keys) override {
    // run stores the result of the call in a variable, which cannot be void, so void operations
    // return a dummy 0.
    run("deleteMany", [&] {
      inner_.deleteMany(keys);
      return 0;
    });
  }
  storage::ListPage list(const std::string& prefix, const storage::ListOptions& options) override {
    return inner_.list(prefix, options);
  }
  std::string createMultipartUpload(const std::string& key) override {
    return run("createMultipartUpload", [&] { return inner_.createMultipartUpload(key); });
  }
  storage::PartEtag uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                               ByteView bytes) override {
    return run("uploadPart", [&] { return inner_.uploadPart(key, uploadId, partNumber, bytes); });
  }
  storage::ObjectInfo completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                              const std::vector<storage::PartEtag>& parts) override {
    return run("completeMultipartUpload",
               [&] { return inner_.completeMultipartUpload(key, uploadId, parts); });
  }
  void abortMultipartUpload(const std::string& key, const std::string& uploadId) override {
    run("abortMultipartUpload", [&] {
      inner_.abortMultipartUpload(key, uploadId);
      return 0;
    });
  }

  // Held by reference, so the inner store has to outlive this one. A test can keep it while it
  // swaps pipelines.
  storage::ObjectStore& inner_;
  // Mutable so that the const method succeeded can lock it.
  mutable std::mutex mutex_;
  std::string operation_;
  int nth_ = 0;
  int seen_ = 0;
  std::function<void()> fault_;
  std::map<std::string, int> succeeded_;
};

}  // namespace ombrel::testing
