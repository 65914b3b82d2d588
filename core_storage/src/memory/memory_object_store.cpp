/*
 * Keeps one bucket in an ordered map from key to record, where a record points to an immutable
 * shared byte buffer and carries its size, ETag, content type and public flag. Writes swap in a
 * whole new record under one mutex, so a reader holding the old buffer is undisturbed. Multipart
 * uploads collect parts in a separate table until completion joins them into an ordinary object.
 * Unsigned reads go through the same map, gated by the object's public flag, the bucket policy and
 * the configured switches. Form uploads are checked against credentials that the whole process
 * shares.
 */
#include "core_storage/src/memory/memory_object_store.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

#include "core_base/src/base64.h"
#include "core_base/src/json.h"
#include "core_base/src/utf16.h"
#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/http_time.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/multipart_etag.h"

namespace ombrel::storage {

namespace {

// The least key past every key that starts with `prefix`, or none when no key is.
std::optional<std::string> keysAfterPrefix(std::string prefix) {
  // A trailing 0xFF byte cannot be raised, so it is dropped and the byte before it is raised
  // instead: "a\xFF" becomes "b", while "a/" simply becomes "a0".
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF)
    prefix.pop_back();
  // An empty prefix, or one made of 0xFF bytes alone, has no key after its range. The caller then
  // runs to the end of the map.
  if (prefix.empty()) return std::nullopt;
  prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

std::string quotedMd5(ByteView bytes) {
  return quoteEtag(md5Hex(bytes));
}

// Maps each random byte to a character by remainder. Both alphabets passed in here have 32 or 64
// characters, which divide 256 evenly, so every character is equally likely. An alphabet of
// another length, say 62, would favour its first characters.
std::string randomText(size_t length, std::string_view alphabet) {
  Bytes random(length);
  // RAND_bytes reports success as 1. On another result the buffer must not be used, because it
  // could still hold the zeros it was created with and give predictable credentials.
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    throw std::runtime_error("no random bytes for the memory store credentials");
  }
  std::string out;
  for (uint8_t b : random)
    out += alphabet[b % alphabet.size()];
  return out;
}

// An answer that carries a status code and leaves the other fields at their defaults, used for
// refusals and for empty successes.
AnonymousResponse status(int code) {
  AnonymousResponse response;
  response.status = code;
  return response;
}

}  // namespace

MemoryObjectStore::MemoryObjectStore() : MemoryObjectStore(Options{}) {}

// Support for ifMatch follows the general switch unless it is set on its own, so a store can offer
// create-only writes without replace-if-unchanged, or the reverse. The clock is kept by reference
// and must outlive the store.
MemoryObjectStore::MemoryObjectStore(Options options)
    : supportsConditionalWrites_(options.supportsConditionalWrites),
      supportsIfMatch_(options.supportsIfMatch.value_or(options.supportsConditionalWrites)),
      partBytesKeptUpTo_(options.partBytesKeptUpTo),
      clock_(options.clock ? *options.clock : SystemClock::instance()) {}

const std::string& MemoryObjectStore::memoryHost() {
  static const std::string host = "ombrel-memory.invalid";
  return host;
}

std::string MemoryObjectStore::publicBaseUrl() {
  return "https://" + memoryHost() + "/memory";
}

// The static is built on first use, and C++ makes concurrent first callers wait for it. Stores in
// one process share the result, so a form signed through createPostPolicy is checked by
// anonymousPost with the same keys. If the random source throws, nothing is kept and the next call
// tries again.
const S3Config& MemoryObjectStore::postConfig() {
  static const S3Config config = [] {
    std::string accessKey = randomText(20, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    std::string secretKey =
        randomText(40, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    return S3Config(*parseUrl("https://" + memoryHost()), "memory", "memory", accessKey, secretKey, true);
  }();
  return config;
}

// Takes the mutex itself, and the mutex is not recursive, so callers must count before they lock.
// The operations here do so as their first step, which means that calls failing validation are
// counted too.
void MemoryObjectStore::count(const std::string& name) {
  std::lock_guard lock(mutex_);
  ++callCounts_[name];
}

std::map<std::string, int> MemoryObjectStore::callCounts() const {
  std::lock_guard lock(mutex_);
  return callCounts_;
}

// Looks the name up without inserting it, so asking about an operation that was not called gives 0
// and leaves the map unchanged.
int MemoryObjectStore::callCount(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = callCounts_.find(name);
  return it == callCounts_.end() ? 0 : it->second;
}

std::vector<std::pair<std::string, int>> MemoryObjectStore::partsReceived() const {
  std::lock_guard lock(mutex_);
  return partsReceived_;
}

// Sets the remaining number of refusals rather than adding to it. policyOpens counts it down.
void MemoryObjectStore::setPolicyLag(int checks) {
  std::lock_guard lock(mutex_);
  policyLag_ = checks;
}

// The switches are read at the time of each call. An object stored earlier keeps the public flag
// it was given then, even if acl is changed afterwards.
void MemoryObjectStore::setPublicSwitches(const PublicSwitches& switches) {
  std::lock_guard lock(mutex_);
  switches_ = switches;
}

namespace {

// What a public-read request comes to under the switches: refused, ignored or kept.
bool memoryAclKept(const MemoryObjectStore::PublicSwitches& switches, bool publicRead) {
  // A write that does not ask for public access passes here even when ACLs are refused, so the
  // refusal hits only requests that carry one.
  if (!publicRead) return false;
  if (switches.acl == MemoryObjectStore::PublicSwitches::Acl::refused) {
    throw StoreException("acl refused", 400, "AccessControlListNotSupported");
  }
  return switches.acl == MemoryObjectStore::PublicSwitches::Acl::honoured;
}

}  // namespace

ObjectInfo MemoryObjectStore::infoOf(const std::string& key, const StoredObject& object) const {
  return ObjectInfo{key, object.size(), object.etag, object.modifiedMs};
}

// Cuts a range out of the body without building the rest of it. With the unit "abc" repeated to 8
// bytes, the range 2 to 6 copies "c", then "abc", then "a", giving "cabca".
Bytes MemoryObjectStore::StoredObject::read(std::optional<int64_t> start, std::optional<int64_t> end) const {
  if (!repeatTo) return !start && !end ? *bytes : sliceRange(*bytes, start, end);
  // An empty buffer with a non-zero repeatTo marks an object completed from parts whose bytes were
  // not kept. It has a size but no content, and the loop below would divide by a zero unit length.
  if (bytes->empty()) throw StoreException("the store kept no bytes of this object", 501, "NotImplemented");
  const int64_t first = start.value_or(0);
  // An end past the body is cut back to the last byte, while a start past the body is refused with
  // 416.
  const int64_t last = end ? std::min(*end, repeatTo - 1) : repeatTo - 1;
  if (first < 0 || first >= repeatTo || last < first) throw StoreException("range not satisfiable", 416);
  Bytes out;
  out.reserve(static_cast<size_t>(last - first + 1));
  const auto unit = static_cast<int64_t>(bytes->size());
  // Each turn copies up to the end of the unit or the end of the range, whichever comes first.
  // After the first turn the position falls on a unit boundary, so whole units are copied until
  // the last piece.
  for (int64_t at = first; at <= last;) {
    const int64_t from = at % unit;
    const int64_t n = std::min(unit - from, last + 1 - at);
    out.insert(out.end(), bytes->begin() + from, bytes->begin() + from + n);
    at += n;
  }
  return out;
}

// The lock is held just long enough to copy the record, which shares the buffer instead of copying
// it. The slicing runs afterwards, so a large read does not hold up other calls, and a write
// landing meanwhile does not change what is read.
Bytes MemoryObjectStore::readRange(const std::string& key, std::optional<int64_t> start,
                                   std::optional<int64_t> end, StoredObject* found) {
  validateObjectKey(key);
  StoredObject object;
  {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(key);
    // raise() has to leave the function, because the next line dereferences the iterator.
    if (it == objects_.end()) objectNotFound().raise();
    object = it->second;
  }
  // The facts handed back come from the same record as the bytes. A second lookup could pair these
  // bytes with the ETag of a later write.
  if (found) *found = object;
  return object.read(start, end);
}

Bytes MemoryObjectStore::get(const std::string& key, std::optional<int64_t> start,
                             std::optional<int64_t> end) {
  count("get");
  return readRange(key, start, end, nullptr);
}

ObjectData MemoryObjectStore::getObject(const std::string& key, std::optional<int64_t> start,
                                        std::optional<int64_t> end) {
  count("get");
  StoredObject object;
  Bytes bytes = readRange(key, start, end, &object);
  ObjectInfo info = infoOf(key, object);
  // The reported size is that of the bytes returned, not of the object: bytes 0 to 9 of a 100-byte
  // object give 10.
  info.size = static_cast<int64_t>(bytes.size());
  return {std::move(bytes), std::move(info)};
}

std::pair<std::shared_ptr<const Bytes>, ObjectInfo> MemoryObjectStore::getShared(const std::string& key) {
  count("get");
  validateObjectKey(key);
  std::lock_guard lock(mutex_);
  auto it = objects_.find(key);
  if (it == objects_.end()) objectNotFound().raise();
  // Handing out the empty buffer of an object whose bytes were not kept would look like a unit to
  // repeat, so it is refused as in read.
  if (it->second.repeatTo && it->second.bytes->empty())
    throw StoreException("the store kept no bytes of this object", 501, "NotImplemented");
  return {it->second.bytes, infoOf(key, it->second)};
}

// The size need not be a multiple of the unit and may even be smaller: "abc" with size 2 reads as
// "ab".
ObjectInfo MemoryObjectStore::putRepeating(const std::string& key, Bytes unit, int64_t size) {
  count("put");
  validateObjectKey(key);
  if (unit.empty() || size < 1) throw std::invalid_argument("a repeating object needs a unit and a size");
  // The digest must be taken before the next statement moves the unit away.
  std::string etag = quoteEtag(md5Hex(unit) + "-" + std::to_string(size));
  StoredObject object{std::make_shared<const Bytes>(std::move(unit)),
                      clock_.nowMs(),
                      std::move(etag),
                      "application/octet-stream",
                      false,
                      std::nullopt,
                      size};
  std::lock_guard lock(mutex_);
  objects_[key] = object;
  return infoOf(key, object);
}

std::unique_ptr<ByteStream> MemoryObjectStore::openRead(const std::string& key, std::optional<int64_t> start,
                                                        std::optional<int64_t> end) {
  // The whole range is fetched before the stream exists, so a missing key or an impossible range
  // throws here and not in the middle of reading. It is counted as a "get".
  return std::make_unique<BytesStream>(get(key, start, end), 65'536);
}

// A missing key is an ordinary answer here, unlike in the get methods, which raise an error for
// it.
std::optional<ObjectInfo> MemoryObjectStore::head(const std::string& key) {
  count("head");
  validateObjectKey(key);
  std::lock_guard lock(mutex_);
  auto it = objects_.find(key);
  if (it == objects_.end()) return std::nullopt;
  return infoOf(key, it->second);
}

ObjectInfo MemoryObjectStore::put(const std::string& key, ByteView bytes, const PutOptions& options) {
  count("put");
  validateObjectKey(key);
  if (options.publicRead) checkPublicKey(key);
  bool conditional = options.ifNoneMatch || options.ifMatch.has_value();
  // A condition the store is set not to support is refused outright. Ignoring it would turn a
  // guarded write into an unconditional overwrite.
  if ((options.ifNoneMatch && !supportsConditionalWrites_) || (options.ifMatch && !supportsIfMatch_)) {
    throw UnsupportedCondition("conditional write unsupported");
  }
  auto stored = std::make_shared<const Bytes>(bytes.begin(), bytes.end());
  // One lock spans the condition check and the write, so of two concurrent ifNoneMatch writes to
  // the same new key exactly one succeeds. Copying the bytes is done before it to keep the locked
  // part short.
  std::lock_guard lock(mutex_);
  // May throw when ACLs are refused, so it runs before the map is touched and the old object
  // survives.
  bool publicRead = memoryAclKept(switches_, options.publicRead);
  StoredObject object{stored,     clock_.nowMs(), quotedMd5(bytes), options.contentType,
                      publicRead, std::nullopt};
  // ifNoneMatch fails when the key exists, and ifMatch fails when it is absent or its ETag
  // differs. Setting both therefore fails in either case.
  if (conditional) {
    auto it = objects_.find(key);
    bool exists = it != objects_.end();
    if (options.ifNoneMatch && exists) preconditionFailed().raise();
    if (options.ifMatch && (!exists || !sameEtag(it->second.etag, options.ifMatch)))
      preconditionFailed().raise();
  }
  // Replaces the whole record, so a cache-control value set by putLinkObject does not carry over
  // to the new object.
  objects_[key] = object;
  return infoOf(key, object);
}

// Gathers the body in memory and passes it to put once its length matches the announced size. A
// stream that fails, is aborted or has the wrong length therefore leaves the bucket as it was and
// adds nothing to the call counts.
ObjectInfo MemoryObjectStore::putStream(const std::string& key, int64_t size, const StreamOpener& open,
                                        const PutStreamOptions& options) {
  Bytes buffer;
  std::unique_ptr<ByteStream> body = open(0);
  try {
    while (auto chunk = body->next()) {
      if (options.abort && options.abort->aborted()) throw WriteAborted();
      buffer.insert(buffer.end(), chunk->begin(), chunk->end());
      if (options.onSent) options.onSent(static_cast<int64_t>(chunk->size()));
      // Checked after every chunk, so an endless body stops soon after passing the announced size
      // instead of filling memory.
      if (static_cast<int64_t>(buffer.size()) > size) throw StoreException("body longer than announced");
    }
  } catch (...) {
    // The stream is cancelled on every error path, including an exception thrown by onSent, and
    // the error then goes on to the caller.
    body->cancel();
    throw;
  }
  body->cancel();
  if (static_cast<int64_t>(buffer.size()) != size) throw StoreException("body shorter than announced");
  // A streamed write always replaces: ifNoneMatch is not consulted here.
  return put(key, buffer);
}

// The caller's size is not needed, as the stored record knows its own.
ObjectInfo MemoryObjectStore::copy(const std::string& sourceKey, const std::string& targetKey, int64_t,
                                   bool publicRead) {
  count("copy");
  validateObjectKey(sourceKey);
  validateObjectKey(targetKey);
  if (publicRead) checkPublicKey(targetKey);
  std::lock_guard lock(mutex_);
  if (switches_.copyRefused) throw StoreException("copy refused", 501, "NotImplemented");
  auto it = objects_.find(sourceKey);
  if (it == objects_.end()) objectNotFound().raise();
  // The copy points at the source's buffer, which is const, so no bytes are duplicated. An
  // ordinary object gets a fresh MD5 of its content, so a copy of a multipart object can have a
  // different ETag from its source. A repeating object keeps its ETag, because its buffer is not
  // the whole body. Public access comes from this request, not from the source, and cache-control
  // is not copied.
  StoredObject copy{it->second.bytes,
                    clock_.nowMs(),
                    it->second.repeatTo ? it->second.etag : quotedMd5(*it->second.bytes),
                    it->second.contentType,
                    memoryAclKept(switches_, publicRead),
                    std::nullopt,
                    it->second.repeatTo};
  objects_[targetKey] = copy;
  return infoOf(targetKey, copy);
}

// Deleting a key that does not exist succeeds without effect.
void MemoryObjectStore::deleteObject(const std::string& key) {
  count("delete");
  validateObjectKey(key);
  std::lock_guard lock(mutex_);
  objects_.erase(key);
}

void MemoryObjectStore::deleteMany(const std::vector<std::string>& keys) {
  count("deleteMany");
  // Every key is validated before the first is erased, so one bad key in the batch leaves all
  // objects in place.
  for (const auto& key : keys)
    validateObjectKey(key);
  std::lock_guard lock(mutex_);
  for (const auto& key : keys)
    objects_.erase(key);
}

ListPage MemoryObjectStore::list(const std::string& prefix, const ListOptions& options) {
  count("list");
  std::lock_guard lock(mutex_);
  ListPage page;
  std::optional<std::string> last;
  // Listing starts at whichever is later: the first key at or after the prefix, or the first key
  // strictly after startAfter. The check below handles a startAfter that sorts before the prefix.
  auto it = options.startAfter ? objects_.upper_bound(*options.startAfter) : objects_.lower_bound(prefix);
  if (options.startAfter && compareObjectKeys(prefix, *options.startAfter) > 0)
    it = objects_.lower_bound(prefix);
  const bool grouped = options.delimiter && !options.delimiter->empty();
  while (it != objects_.end()) {
    const std::string& key = it->first;
    if (!key.starts_with(prefix)) {
      if (compareObjectKeys(key, prefix) > 0) break;  // past the prefix's range
      ++it;
      continue;
    }
    // Objects and common prefixes share the one limit. It is tested when a further entry turns up,
    // so a page that exactly holds the last entries is not marked truncated.
    bool full = static_cast<int64_t>(page.objects.size() + page.commonPrefixes.size()) >= options.maxKeys;
    std::string_view rest = std::string_view(key).substr(prefix.size());
    // The delimiter is sought only after the prefix. With prefix "a/" and delimiter "/", the key
    // "a/b/c" leaves "b/c" and is grouped under "a/b/", while "a/x" is listed as an object.
    size_t at = grouped ? rest.find(*options.delimiter) : std::string_view::npos;
    if (at == std::string_view::npos) {
      if (full) {
        page.truncated = true;
        break;
      }
      page.objects.push_back(infoOf(key, it->second));
      last = key;
      ++it;
      continue;
    }
    if (full) {
      page.truncated = true;
      break;
    }
    std::string common = prefix + std::string(rest.substr(0, at + options.delimiter->size()));
    // Every key under one common prefix lies in one run: leap over the run rather than visit each key,
    // and go on after its last key so the next page does not give the prefix again.
    auto end = objects_.end();
    if (auto after = keysAfterPrefix(common)) end = objects_.lower_bound(*after);
    // The current key lies in the run, so there is always an element before `end`. With keys
    // "a/1", "a/2" and "b", delimiter "/" and a limit of 1, the page gives "a/" and remembers
    // "a/2", and the next page starts at "b".
    last = std::prev(end)->first;
    page.commonPrefixes.push_back(std::move(common));
    it = end;
  }
  if (page.truncated) page.nextStartAfter = last;
  return page;
}

StoreCapabilities MemoryObjectStore::capabilities() const {
  StoreCapabilities caps;
  caps.create = supportsConditionalWrites_;
  caps.replace = supportsIfMatch_;
  caps.multipart = true;
  caps.minPartSize = 1;
  // Must stay in step with the highest part number that uploadPart accepts.
  caps.maxParts = 10'000;
  caps.streaming = true;
  return caps;
}

std::optional<StoreSpace> MemoryObjectStore::space() {
  count("space");
  return std::nullopt;
}

// The serial only grows, so an id is not reused within a store. uploads_ is unordered, so
// uploadOrder_ records the order of creation. The two must change together, because
// listMultipartUploads looks up each ordered id with at(), which throws for an id that is gone.
std::string MemoryObjectStore::createMultipartUpload(const std::string& key) {
  count("createMultipartUpload");
  validateObjectKey(key);
  std::lock_guard lock(mutex_);
  std::string id = "upload-" + std::to_string(++uploadSerial_);
  uploads_[id] = MultipartUpload{key, clock_.nowMs(), {}};
  uploadOrder_.push_back(id);
  return id;
}

// An id used with the wrong key gets the same 404 as an unknown id. The reference points into
// uploads_, so it must not be used after the entry is erased or the lock is released.
MemoryObjectStore::MultipartUpload& MemoryObjectStore::uploadFor(const std::string& key,
                                                                 const std::string& uploadId) {
  auto it = uploads_.find(uploadId);
  if (it == uploads_.end() || it->second.key != key) {
    throw StoreException("no such upload", 404, "NoSuchUpload");
  }
  return it->second;
}

PartEtag MemoryObjectStore::uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                                       ByteView bytes) {
  count("uploadPart");
  // Digest and copy outside the lock, so parts of one upload can arrive side by side.
  std::string etag = quotedMd5(bytes);
  const auto size = static_cast<int64_t>(bytes.size());
  // A part over the limit stores no bytes and records its length in `dropped`. With a limit of
  // 1000, a part of 1000 bytes is kept whole and one of 1001 is not.
  Part part = partBytesKeptUpTo_ && size > *partBytesKeptUpTo_
                  ? Part{{}, etag, size}
                  : Part{Bytes(bytes.begin(), bytes.end()), etag};
  std::lock_guard lock(mutex_);
  MultipartUpload& upload = uploadFor(key, uploadId);
  if (partNumber < 1 || partNumber > 10'000) {
    throw StoreException("invalid part number", 400, "InvalidArgument");
  }
  // Sending a part number again replaces the earlier part, so completion must then name the newer
  // ETag.
  upload.parts[partNumber] = std::move(part);
  // Recorded only once the upload and the part number have been accepted.
  partsReceived_.emplace_back(uploadId, partNumber);
  return {partNumber, etag};
}

ObjectInfo MemoryObjectStore::completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                                      const std::vector<PartEtag>& parts) {
  count("completeMultipartUpload");
  std::lock_guard lock(mutex_);
  MultipartUpload& upload = uploadFor(key, uploadId);
  // No parts would give no ETag and an empty object nobody meant to write: refused.
  if (parts.empty()) throw StoreException("invalid part", 400, "InvalidPart");
  Bytes joined;
  size_t total = 0;
  bool dropped = false;
  // This first pass only adds up sizes and notes whether bytes were dropped. Part numbers it
  // cannot find are skipped, since the checking loop below refuses them.
  for (const auto& part : parts) {
    if (auto stored = upload.parts.find(part.partNumber); stored != upload.parts.end()) {
      total += stored->second.bytes.size() + static_cast<size_t>(stored->second.dropped);
      dropped = dropped || stored->second.dropped > 0;
    }
  }
  // One dropped part makes the whole object contentless, so nothing is joined. A kept part of 5
  // bytes and a dropped one of 2000 give an object of size 2005 that head reports and reads
  // refuse.
  if (!dropped) joined.reserve(total);
  int previous = 0;
  for (const auto& part : parts) {
    // Numbers must rise strictly, which also refuses duplicates. Gaps are allowed: 1 then 3 is
    // fine.
    if (part.partNumber <= previous) throw StoreException("parts out of order", 400, "InvalidPartOrder");
    auto stored = upload.parts.find(part.partNumber);
    // The ETag must be the one uploadPart returned, so a part replaced since then is noticed
    // rather than joined unseen.
    if (stored == upload.parts.end() || stored->second.etag != part.etag) {
      throw StoreException("invalid part", 400, "InvalidPart");
    }
    if (!dropped) joined.insert(joined.end(), stored->second.bytes.begin(), stored->second.bytes.end());
    previous = part.partNumber;
  }
  // The whole object is digested only when the parts' ETags cannot be combined.
  auto combined = multipartEtag(parts);
  std::string etag = quoteEtag(combined ? *combined : md5Hex(joined));
  // The upload is removed only after every check has passed, so a refused completion can be tried
  // again. Parts that were uploaded but not named in the list vanish with it, and `upload` must
  // not be used from here on.
  uploads_.erase(uploadId);
  std::erase(uploadOrder_, uploadId);
  StoredObject object{std::make_shared<const Bytes>(std::move(joined)),
                      clock_.nowMs(),
                      etag,
                      "application/octet-stream",
                      false,
                      std::nullopt,
                      dropped ? static_cast<int64_t>(total) : 0};
  objects_[key] = object;
  return infoOf(key, object);
}

// An unknown or already finished id is accepted silently, so aborting twice does no harm. The key
// is not compared.
void MemoryObjectStore::abortMultipartUpload(const std::string&, const std::string& uploadId) {
  count("abortMultipartUpload");
  std::lock_guard lock(mutex_);
  uploads_.erase(uploadId);
  std::erase(uploadOrder_, uploadId);
}

std::vector<PendingMultipart> MemoryObjectStore::listMultipartUploads(const std::string& prefix) {
  count("listMultipartUploads");
  std::lock_guard lock(mutex_);
  std::vector<PendingMultipart> pending;
  for (const auto& id : uploadOrder_) {
    const auto& upload = uploads_.at(id);
    if (upload.key.starts_with(prefix)) pending.push_back({upload.key, id, upload.initiatedMs});
  }
  return pending;
}

// The parts come out in ascending number because they are kept in an ordered map. A part whose
// bytes were dropped still reports the size it arrived with.
std::vector<StoredPart> MemoryObjectStore::listParts(const std::string& key, const std::string& uploadId) {
  count("listParts");
  std::lock_guard lock(mutex_);
  MultipartUpload& upload = uploadFor(key, uploadId);
  std::vector<StoredPart> parts;
  for (const auto& [number, part] : upload.parts) {
    parts.push_back({number, static_cast<int64_t>(part.bytes.size()) + part.dropped, part.etag});
  }
  return parts;
}

void MemoryObjectStore::probePartCopy(const std::string& sourceKey, const std::string& destinationKey,
                                      int64_t) {
  count("probePartCopy");
  validateObjectKey(destinationKey);
  std::lock_guard lock(mutex_);
  auto it = objects_.find(sourceKey);
  if (it == objects_.end()) objectNotFound().raise();
  // The source is looked up first, so a missing source is reported even when part copies are
  // switched off. Any non-zero status other than 413 and 405 is labelled NotImplemented.
  if (int refused = switches_.partCopyStatus) {
    throw StoreException("part copy refused", refused,
                         refused == 413   ? "EntityTooLarge"
                         : refused == 405 ? "MethodNotAllowed"
                                          : "NotImplemented");
  }
  // Like a provider that completes the test upload: the target stays until someone deletes it.
  StoredObject copy{it->second.bytes,
                    clock_.nowMs(),
                    it->second.repeatTo ? it->second.etag : quotedMd5(*it->second.bytes),
                    it->second.contentType,
                    false,
                    std::nullopt,
                    it->second.repeatTo};
  objects_[destinationKey] = copy;
}

std::vector<std::string> MemoryObjectStore::publicBaseUrls() const {
  return {publicBaseUrl()};
}

// Signs with the same configuration and reads the same clock that anonymousPost uses to check the
// form, so expiry follows a clock supplied in the options.
PostPolicy MemoryObjectStore::createPostPolicy(int64_t expirationMs, const std::string& keyPrefix,
                                               int64_t maxBytes) {
  checkUploadPrefix(keyPrefix);
  return buildPostPolicy(postConfig(), expirationMs, keyPrefix, maxBytes, clock_.nowMs());
}

ObjectInfo MemoryObjectStore::putLinkObject(const std::string& key, ByteView bytes,
                                            const std::string& cacheControl, const std::string& contentType,
                                            bool publicRead) {
  ObjectInfo info = put(key, bytes, PutOptions{contentType, std::nullopt, false, publicRead});
  std::lock_guard lock(mutex_);
  // put has released the lock by now, so the key is looked up again and may already be gone. In
  // that case there is nothing to attach the header to.
  if (auto it = objects_.find(key); it != objects_.end()) it->second.cacheControl = cacheControl;
  return info;
}

std::optional<std::string> MemoryObjectStore::getBucketPolicy() {
  count("getBucketPolicy");
  std::lock_guard lock(mutex_);
  return bucketPolicy_;
}

void MemoryObjectStore::putBucketPolicy(const std::string& policy) {
  count("putBucketPolicy");
  std::lock_guard lock(mutex_);
  bucketPolicy_ = policy;
  // Starts the delay that policyOpens waits for. Putting a policy again, even the same one, starts
  // it afresh.
  policySetMs_ = clock_.nowMs();
}

void MemoryObjectStore::deleteBucketPolicy() {
  count("deleteBucketPolicy");
  std::lock_guard lock(mutex_);
  bucketPolicy_.reset();
}

// Decides whether the bucket as a whole, rather than the object's own flag, lets a key be read. It
// changes state by using up the policy lag, so call it once per request.
bool MemoryObjectStore::policyOpens(const std::string& key) {
  if (switches_.wholeBucketOpen) return true;
  if (!bucketPolicy_) return false;
  // With a delay of 500 and a policy put at 1000, reads are refused until the clock reaches 1500.
  // A delay of 0 opens at once.
  if (!switches_.policyDelayMs || clock_.nowMs() < policySetMs_ + *switches_.policyDelayMs) return false;
  // Lag is spent only when a policy is set and its delay is over, but then by a check of any key.
  // After setPolicyLag(2), two checks are refused and the third goes on to the test below.
  if (policyLag_ > 0) {
    --policyLag_;
    return false;
  }
  // The policy is matched as plain text rather than parsed, so the resource must be spelled
  // exactly like this for links/ to open.
  return key.starts_with("links/") && bucketPolicy_->find("arn:aws:s3:::memory/links/*") != std::string::npos;
}

AnonymousResponse MemoryObjectStore::anonymousGet(const std::string& url) {
  SharedAnonymousResponse shared = anonymousGetShared(url);
  if (shared.bytes) {
    StoredObject whole;
    whole.bytes = shared.bytes;
    // A buffer whose length differs from the object's size is a repeating unit, and setting
    // repeatTo makes read expand it to the full body.
    if (static_cast<int64_t>(shared.bytes->size()) != shared.size) whole.repeatTo = shared.size;
    shared.response.body = whole.read(std::nullopt, std::nullopt);
  }
  return std::move(shared.response);
}

MemoryObjectStore::SharedAnonymousResponse MemoryObjectStore::anonymousGetShared(const std::string& url) {
  count("anonymousGet");
  SharedAnonymousResponse shared;
  auto parsed = parseUrl(url);
  if (!parsed || !parsed->path.starts_with("/memory")) return {status(0), nullptr, 0};
  // Drops the seven characters of "/memory" and then the slash after them: "/memory/links/a"
  // leaves the key "links/a". Both "/memory" and "/memory/" leave an empty key, which means the
  // bucket itself.
  std::string rest = parsed->path.substr(7);
  if (auto slash = rest.find('/'); slash != std::string::npos) rest.erase(slash, 1);
  const std::string& key = rest;
  std::lock_guard lock(mutex_);
  if (key.empty()) {
    if (!switches_.anonymousListing) return {status(403), nullptr, 0};
    // The listing answer has a status and a content type but no body, and `bytes` stays null.
    shared.response = status(200);
    shared.response.headers["content-type"] = "application/xml";
    return shared;
  }
  bool opened = policyOpens(key);
  auto it = objects_.find(key);
  // A missing key gets 403 unless the policy or the open-bucket switch covers it, the same answer
  // as for a private object. Only under such access does a missing key show as 404.
  if (!opened && (it == objects_.end() || !it->second.publicRead)) return {status(403), nullptr, 0};
  if (it == objects_.end()) return {status(404), nullptr, 0};
  if (it->second.repeatTo && it->second.bytes->empty())
    throw StoreException("the store kept no bytes of this object", 501, "NotImplemented");
  AnonymousResponse& response = shared.response;
  response.status = 200;
  response.headers["content-type"] = it->second.contentType;
  if (it->second.cacheControl) response.headers["cache-control"] = *it->second.cacheControl;
  if (switches_.htmlAttachment) response.headers["content-disposition"] = "attachment";
  if (switches_.cspSandbox) response.headers["content-security-policy"] = "sandbox";
  // Sharing the buffer keeps it alive after the lock is released, even if the object is then
  // replaced or deleted.
  shared.bytes = it->second.bytes;
  shared.size = it->second.size();
  return shared;
}

AnonymousResponse MemoryObjectStore::anonymousPost(const std::string& url, const FormFields& fields,
                                                   ByteView bytes) {
  count("anonymousPost");
  auto parsed = parseUrl(url);
  if (!parsed || parsed->host != memoryHost() || (parsed->path != "/memory" && parsed->path != "/memory/")) {
    return status(404);
  }
  const std::string* key = formField(fields, "key");
  // Zero means the form was accepted, and another value is the status to answer with. The
  // dereference of `key` below counts on a form without that field having been refused here.
  if (int refused = checkPostForm(postConfig(), fields, static_cast<int64_t>(bytes.size()), clock_.nowMs())) {
    return status(refused);
  }
  validateObjectKey(*key);
  const std::string* contentType = formField(fields, "Content-Type");
  // The object is stored as not public whatever the form says, so an unsigned read of it needs the
  // bucket policy or the open-bucket switch. An existing object under the same key is replaced.
  StoredObject object{
      std::make_shared<const Bytes>(bytes.begin(), bytes.end()), clock_.nowMs(), quotedMd5(bytes),
      contentType ? *contentType : "application/octet-stream",   false,          std::nullopt};
  std::lock_guard lock(mutex_);
  objects_[*key] = object;
  return status(204);
}

}  // namespace ombrel::storage
