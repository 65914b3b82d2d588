#pragma once
// Puts a link's content into the link bucket and takes it away again. The copies are made inside the
// bucket, never downloaded: the visitor's page opens them with the keys the sealed manifest carries.
// Every call blocks; the engine may be used from several threads.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core_base/src/clock.h"
#include "core_crypto/src/wrapped.h"
#include "core_links/src/crypto/link_crypto.h"
#include "core_links/src/engine/link_copies.h"
#include "core_links/src/formats/link_access.h"
#include "core_links/src/formats/link_config.h"
#include "core_links/src/formats/link_content.h"
#include "core_links/src/formats/link_manifest.h"
#include "core_links/src/records/link_records.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/public_access.h"

namespace ombrel::links {

// The bucket holds a manifest written from a newer config than this device has: it is left alone until
// this device has synced.
class LinkConfigBehind : public std::runtime_error {
 public:
  LinkConfigBehind() : std::runtime_error("link config behind") {}
};

struct LinkProgress {
  int64_t done = 0;
  int64_t total = 0;
  bool operator==(const LinkProgress&) const = default;
};

struct LinkOutcome {
  int skipped = 0;  // originals that stayed previews
  std::optional<LinkSkipReason> skipReason;
  std::optional<std::string> skipCode;
  bool changed = false;      // the manifest was written
  bool missingKeys = false;  // some file had no usable key and was left out
  bool operator==(const LinkOutcome&) const = default;
};

// What the engine needs of the library.
class LinkLibrary {
 public:
  virtual ~LinkLibrary() = default;
  virtual LinkContent contentOf(const LinkConfig& config) = 0;
  // A text that stays the same while contentOf(config) would give the same content; none when the
  // library cannot tell. Taken before the content it vouches for.
  virtual std::optional<std::string> contentStamp(const LinkConfig&) { return std::nullopt; }
  // The file's key wrapped under the link key; none when the file key cannot be had.
  virtual std::optional<crypto::Wrapped> wrappedKey(const std::string& fileId, ByteView linkKey) = 0;
  // The same for several files, in their order.
  virtual std::vector<std::optional<crypto::Wrapped>> wrappedKeys(const std::vector<std::string>& fileIds,
                                                                  ByteView linkKey) {
    std::vector<std::optional<crypto::Wrapped>> out;
    out.reserve(fileIds.size());
    for (const auto& id : fileIds)
      out.push_back(wrappedKey(id, linkKey));
    return out;
  }
};

using LinkProgressFn = std::function<void(const LinkProgress&)>;

class LinkEngine {
 public:
  // `publicAccess` is the store's publishing side, or none for a store without one. Every argument must
  // outlive the engine.
  LinkEngine(storage::ObjectStore& store, storage::PublicAccess* publicAccess, const LinkCrypto& crypto,
             LinkLibrary& library, const AppLinkRecords& records, Clock& clock);

  // The keys of a file's thumbS, thumbL and original copies in each link, three per link in link order.
  std::vector<std::string> slotKeys(const std::string& fileId, const std::vector<LinkConfig>& configs);

  LinkOutcome publish(const LinkConfig& config, const LinkAccess& access, bool force = false,
                      const LinkProgressFn& onProgress = nullptr);

  // One pass over every link; returns the number that failed.
  int pass(const std::optional<LinkAccess>& access, const std::set<std::string>& drained,
           const std::function<void(const std::string& id, std::exception_ptr)>& onError);

  // The shared viewer objects: the page, its service worker and the redirect pages of older versions.
  void putViewer(ByteView page, ByteView serviceWorker, const LinkAccess& access);
  void putLock(const LinkConfig& config, ByteView lock, const LinkAccess& access);
  // The stored upload window must be renewed (or there is none).
  bool addWindowDue(const LinkConfig& config);
  // A new link key and salt: the lock is written, the config saved, the manifest's item keys moved to
  // the new key, and the link published. Names stay, so nothing is copied again.
  LinkConfig rekey(const LinkConfig& config, ByteView newKey, ByteView salt, ByteView lock,
                   const LinkAccess& access);
  LinkConfig dropLock(const LinkConfig& config, const LinkAccess& access);

  // Deletes the link's objects (and with `inbox` what visitors sent) and checks nothing is left.
  void deleteObjects(const std::string& linkId, bool inbox);
  // Removes everything of the link and marks it gone.
  void removeLink(const std::string& linkId);
  // A withdrawn link with an inbox keeps the inbox until it is collected; otherwise it is removed.
  void removeWithdrawn(const std::string& linkId, bool hadInbox);
  // Records an error on the link's report; failures are swallowed.
  void recordError(const std::string& linkId, const std::string& text);

  int64_t serverNowMs() const;

 private:
  using SlotPair = std::pair<std::string, LinkSlot>;
  struct Names {
    std::string nameKey;
    std::map<SlotPair, std::string> names;
  };
  struct Current {
    std::optional<LinkManifest> manifest;
    std::optional<std::string> etag;
  };
  // What a link's last digest was made of, where the library stamped the content.
  struct Digested {
    LinkConfig config;
    bool adding = false;
    std::optional<std::string> signer;
    int64_t waiting = 0;
    std::string stamp;
    std::string digest;
  };

  std::map<SlotPair, std::string> namesFor(const LinkConfig& config, const std::vector<SlotPair>& pairs,
                                           bool replace);
  Current readManifest(const LinkConfig& config);
  void writeManifest(const LinkConfig& config, const std::string& text, const Current& current,
                     const LinkAccess& access);
  LinkOutcome publishPass(const LinkConfig& config, const LinkAccess& access, const LinkContent& content,
                          bool adding, int64_t waiting, const std::optional<std::string>& signer,
                          const LinkProgressFn& onProgress);
  // Makes the copies not among `listed` (the link's objects) while the calling thread runs `alongside`,
  // which should end soon after `stop` turns true.
  Copied copy(const LinkConfig& config, const LinkAccess& access, const std::vector<CopyJob>& jobs,
              const std::vector<storage::ObjectInfo>& listed, const LinkProgressFn& onProgress,
              const std::function<void(const std::atomic<bool>& stop)>& alongside);
  // Deletes the listed objects an hour old that the manifest does not name, but for the `dropped` names
  // (under the link's prefix), already deleted.
  void prune(const LinkConfig& config, const LinkManifest& manifest, const std::set<std::string>& dropped,
             const std::vector<storage::ObjectInfo>& listed);
  void deleteAll(const std::string& prefix);

  storage::ObjectStore& store_;
  storage::PublicAccess* publicAccess_;
  const LinkCrypto& crypto_;
  LinkLibrary& library_;
  const AppLinkRecords& records_;
  Clock& clock_;
  std::mutex mutex_;
  std::map<std::string, Names> names_;
  std::map<std::string, Digested> digested_;
};

// Every name of a copy the manifest references.
std::set<std::string> namesIn(const LinkManifest& manifest);

// The redirect page that sends an older version's address on to the current viewer page.
const std::string& viewerRedirectPage();

}  // namespace ombrel::links
