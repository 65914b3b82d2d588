#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "core_storage/src/common/abort_signal.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {

// What a store knows of one object. `modifiedMs` is epoch milliseconds.
struct ObjectInfo {
  std::string key;
  int64_t size = 0;
  std::optional<std::string> etag;  // as the store gave it; compare with sameEtag
  std::optional<int64_t> modifiedMs;

  bool operator==(const ObjectInfo&) const = default;
  // "ObjectInfo(key, N bytes)"
  std::string toString() const;
};

struct ObjectData {
  Bytes bytes;
  ObjectInfo info;  // for a ranged read, size is the number of bytes returned
};

struct ListPage {
  std::vector<ObjectInfo> objects;
  std::vector<std::string> commonPrefixes;
  bool truncated = false;
  std::optional<std::string> nextStartAfter;
};

struct PartEtag {
  int partNumber = 0;
  std::string etag;

  bool operator==(const PartEtag&) const = default;
  Json toJson() const;
  static PartEtag fromJson(const Json& json);  // throws FormatError
};

struct StoredPart {
  int partNumber = 0;
  int64_t size = 0;
  std::string etag;
  bool operator==(const StoredPart&) const = default;
};

struct PendingMultipart {
  std::string key;
  std::string uploadId;
  std::optional<int64_t> initiatedMs;
};

struct StoreSpace {
  std::optional<int64_t> used;
  std::optional<int64_t> free;
  std::string toString() const;
};

// Answer to an unsigned request; status 0 stands for no answer at all.
struct AnonymousResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  Bytes body;
};

struct StoreCapabilities {
  bool create = true;
  bool replace = true;
  bool multipart = true;
  std::optional<int64_t> fixedPartSize;
  int64_t minPartSize = 5'242'880;
  int maxParts = 10'000;
  bool streaming = false;
  std::optional<int64_t> maxObjectSize;
  std::optional<std::chrono::seconds> uploadLifetime;

  bool operator==(const StoreCapabilities&) const = default;
  std::string toString() const;
  // Part size of a multipart write of `size` bytes; throws "EntityTooLarge" when a fixed part
  // size cannot cover the object within maxParts.
  int64_t partSizeFor(int64_t size) const;

  static StoreCapabilities defaults() { return {}; }
};

// A pull stream of bytes: next() gives the next chunk, or nothing at the end; failures are thrown.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual std::optional<Bytes> next() = 0;
  // Stops the stream early; further next() calls give nothing.
  virtual void cancel() {}
  // Takes back a piece next() gave, once read, so that the stream can fill it again instead of
  // allocating a fresh one.
  virtual void giveBack(Bytes /*spent*/) {}
  // Reads the next bytes into `out`, at least one unless the stream has ended (then 0), never more than
  // `out.size()`; failures are thrown as by next(). A stream read this way is not read with next().
  // By default a copy from next(); a stream that can fill `out` directly saves that copy.
  virtual size_t readInto(std::span<uint8_t> out);

 private:
  Bytes held_;
  size_t heldOffset_ = 0;
};

// Opens the body of a streamed write from a byte offset.
using StreamOpener = std::function<std::unique_ptr<ByteStream>(int64_t offset)>;

// A stream over bytes held in memory, handed out in slices.
class BytesStream final : public ByteStream {
 public:
  explicit BytesStream(Bytes bytes, size_t sliceSize = 65'536);
  std::optional<Bytes> next() override;
  void cancel() override { offset_ = bytes_.size(); }

 private:
  Bytes bytes_;
  size_t sliceSize_;
  size_t offset_ = 0;
};

// A stream over bytes the caller keeps alive, handed out in slices without copying them all first.
class ViewStream final : public ByteStream {
 public:
  explicit ViewStream(ByteView bytes, size_t sliceSize = 262'144) : bytes_(bytes), sliceSize_(sliceSize) {}
  std::optional<Bytes> next() override;
  void cancel() override { offset_ = bytes_.size(); }

 private:
  ByteView bytes_;
  size_t sliceSize_;
  size_t offset_ = 0;
};

struct PutOptions {
  std::string contentType = "application/octet-stream";
  std::optional<std::string> ifMatch = std::nullopt;
  bool ifNoneMatch = false;
  bool publicRead = false;
};

struct ListOptions {
  std::optional<std::string> startAfter = std::nullopt;
  int maxKeys = 1000;
  std::optional<std::string> delimiter = std::nullopt;
};

struct PutStreamOptions {
  const AbortSignal* abort = nullptr;
  std::function<void(int64_t)> onSent = nullptr;
  bool ifNoneMatch = false;
};

// The one storage interface. Calls block until the store answers and may run on many threads at
// once. Failures are the StoreException family; every key is checked with validateObjectKey first.
class ObjectStore {
 public:
  virtual ~ObjectStore() = default;

  virtual Bytes get(const std::string& key, std::optional<int64_t> start = std::nullopt,
                    std::optional<int64_t> end = std::nullopt) = 0;
  virtual ObjectData getObject(const std::string& key, std::optional<int64_t> start = std::nullopt,
                               std::optional<int64_t> end = std::nullopt) = 0;
  virtual std::unique_ptr<ByteStream> openRead(const std::string& key,
                                               std::optional<int64_t> start = std::nullopt,
                                               std::optional<int64_t> end = std::nullopt) = 0;
  virtual std::optional<ObjectInfo> head(const std::string& key) = 0;
  virtual ObjectInfo put(const std::string& key, ByteView bytes, const PutOptions& options = {}) = 0;
  virtual ObjectInfo copy(const std::string& sourceKey, const std::string& targetKey, int64_t size,
                          bool publicRead = false) = 0;
  // Deleting a missing key is not an error. (`delete` is a keyword in C++.)
  virtual void deleteObject(const std::string& key) = 0;
  virtual void deleteMany(const std::vector<std::string>& keys) = 0;
  virtual ListPage list(const std::string& prefix, const ListOptions& options = {}) = 0;

  virtual std::string createMultipartUpload(const std::string& key) = 0;
  virtual PartEtag uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                              ByteView bytes) = 0;
  virtual ObjectInfo completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                             const std::vector<PartEtag>& parts) = 0;
  virtual void abortMultipartUpload(const std::string& key, const std::string& uploadId) = 0;
};

// The stores that take a body as a stream of known length (not S3).
class StreamingStore {
 public:
  virtual ~StreamingStore() = default;
  virtual ObjectInfo putStream(const std::string& key, int64_t size, const StreamOpener& open,
                               const PutStreamOptions& options = {}) = 0;
};

// Stores that can say more about themselves.
class DescribedStore {
 public:
  virtual ~DescribedStore() = default;
  virtual StoreCapabilities capabilities() const = 0;
  virtual std::optional<StoreSpace> space() = 0;
};

StoreCapabilities capabilitiesOf(ObjectStore& store);
std::optional<StoreSpace> spaceOf(ObjectStore& store);

// Shared helpers.
void validateObjectKey(std::string_view key);
void checkPublicKey(std::string_view key);
// Unicode code-point order (the byte order of UTF-8, and the order S3 lists keys in).
int compareObjectKeys(std::string_view a, std::string_view b);
struct ObjectKeyLess {
  bool operator()(std::string_view a, std::string_view b) const { return compareObjectKeys(a, b) < 0; }
};
std::string normalizeEtag(std::string_view etag);
// The text between double quotes, as ETags are sent.
std::string quoteEtag(std::string_view text);
bool sameEtag(const std::optional<std::string>& a, const std::optional<std::string>& b);
void checkReadLength(int64_t got, int64_t expected);
std::optional<std::string> rangeHeader(std::optional<int64_t> start, std::optional<int64_t> end);
Bytes sliceRange(ByteView bytes, std::optional<int64_t> start, std::optional<int64_t> end);
bool bytesEqual(ByteView a, ByteView b);
std::string parentOfKey(std::string_view key);
bool segmentsStartWith(const std::vector<std::string>& prefix, const std::vector<std::string>& path);
bool sameOrigin(std::string_view a, std::string_view b);
// `headers` has lower-case names.
ObjectInfo objectInfoFromHeaders(const std::string& key, const std::map<std::string, std::string>& headers);

// Running CRC-32 (reflected, polynomial 0xEDB88320) for readers of ZIP data.
class Crc32 {
 public:
  void update(ByteView bytes);
  uint32_t value() const { return crc_ ^ 0xFFFFFFFFu; }

 private:
  uint32_t crc_ = 0xFFFFFFFFu;
};

}  // namespace ombrel::storage
