/*
 * Publishes links as encrypted manifests with copies of file objects beside them, and takes them
 * down again. pass walks the stored records and sends live links to publish and withdrawn ones to
 * deletion; publish uses a digest to skip links with nothing new and otherwise runs publishPass. A
 * pass reads the stored manifest, makes the copies, writes the new manifest and then deletes what
 * it no longer names, an order that keeps a stored manifest from naming objects not yet made or
 * already gone. mutex_ guards the two caches, names_ and digested_, and is not held during store
 * or crypto calls.
 */
#include "core_links/src/engine/link_engine.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <thread>

#include "core_base/src/base64.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_links/src/formats/link_id.h"
#include "core_storage/src/common/provider_http.h"

namespace ombrel::links {

namespace {

constexpr int64_t kPruneAfterMs = 3'600'000;
constexpr size_t kCopyWorkers = 8;
constexpr size_t kDeleteBatch = 1000;
constexpr size_t kKeyBatch = 256;
// Counts whole passes, the first included: two may lose the race for the manifest and be repeated,
// the third gives up.
constexpr int kManifestTries = 3;
constexpr int kViewerVersions = 16;

std::string linkPrefix(const std::string& id) {
  return "links/" + id + "/";
}

std::string manifestKey(const std::string& id) {
  return linkPrefix(id) + "manifest";
}

std::string lockKey(const std::string& id) {
  return linkPrefix(id) + "lock";
}

// Collects the whole listing before returning. If a truncated page names no continuation, the last
// key collected serves as the next start.
std::vector<storage::ObjectInfo> listEvery(storage::ObjectStore& store, const std::string& prefix) {
  std::vector<storage::ObjectInfo> out;
  std::optional<std::string> after;
  while (true) {
    auto page = store.list(prefix, storage::ListOptions{.startAfter = after});
    for (auto& object : page.objects)
      out.push_back(std::move(object));
    if (!page.truncated) break;
    auto next = page.nextStartAfter
                    ? page.nextStartAfter
                    : (out.empty() ? std::nullopt : std::optional<std::string>(out.back().key));
    // A page that does not move on would loop for ever.
    if (!next || (after && *next == *after)) throw storage::StoreException("listing did not move on");
    after = next;
  }
  return out;
}

// Returns a reference into the item, so the item has to outlive its use.
const std::optional<std::string>& slotOf(const LinkItem& item, LinkSlot slot) {
  switch (slot) {
    case LinkSlot::thumbS:
      return item.s;
    case LinkSlot::thumbL:
      return item.l;
    case LinkSlot::original:
      break;
  }
  return item.o;
}

// An absent size counts as 0, so the callers' tests for at least 1 byte treat unknown and empty
// alike.
int64_t sizeOf(const std::optional<int64_t>& size) {
  return size.value_or(0);
}

// The manifest's items and sections for the copies that were made, without the upload window.
struct Listing {
  LinkManifest manifest;
  LinkOutcome outcome;
  int64_t bytes = 0;
  bool elsewhere = false;
};

Listing listingOf(const LinkConfig& config, const LinkContent& content,
                  const std::vector<const LinkFile*>& files,
                  const std::vector<std::optional<crypto::Wrapped>>& keys,
                  const std::map<std::pair<std::string, LinkSlot>, std::string>& names,
                  const std::string& hlc, const Copied& copied);

// publishPass uses this to choose the names to compute and listingOf to choose the names to look
// up. Both must ask the same question, or names.at throws for a slot without a name.
bool wantsOriginal(const LinkConfig& config, const LinkFile& file) {
  return config.originals && !file.elsewhere && sizeOf(file.oBytes) >= 1;
}

std::string errorName(const std::exception& error) {
  if (dynamic_cast<const crypto::CryptoFailure*>(&error)) return "CryptoFailure";
  if (dynamic_cast<const storage::FormatError*>(&error)) return "FormatError";
  return "Error";
}

}  // namespace

std::set<std::string> namesIn(const LinkManifest& manifest) {
  std::set<std::string> out;
  for (const auto& item : manifest.items)
    for (const auto* name : {&item.s, &item.l, &item.o})
      if (*name) out.insert(**name);
  return out;
}

// Sends an old versioned address on to viewer.html in the same folder. location.hash is passed
// along because a redirect by script would otherwise lose the fragment. The page is static, so a
// view of its bytes stays valid after the call.
const std::string& viewerRedirectPage() {
  static const std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"referrer\" content=\"no-referrer\"><meta name=\"robots\" content=\"noindex\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Ombrel</title>"
      "<script>location.replace(\"viewer.html\" + location.hash);</script></head>"
      "<body><noscript>This page needs JavaScript.</noscript></body></html>\n";
  return page;
}

// publicAccess may be null: putViewer then writes through the plain store and deleteObjects has no
// multipart uploads to abort.
LinkEngine::LinkEngine(storage::ObjectStore& store, storage::PublicAccess* publicAccess,
                       const LinkCrypto& crypto, LinkLibrary& library, const AppLinkRecords& records,
                       Clock& clock)
    : store_(store),
      publicAccess_(publicAccess),
      crypto_(crypto),
      library_(library),
      records_(records),
      clock_(clock) {}

// Uses the store's clock offset when it has one, else the device clock alone. With a local time of
// 1,000,000 and an offset of -5,000 the result is 995,000. Expiry, upload windows and pruning all
// go by this time.
int64_t LinkEngine::serverNowMs() const {
  int64_t now = clock_.nowMs();
  if (auto* server = dynamic_cast<const storage::ServerClock*>(&store_))
    if (auto offset = server->offsetMs()) now += *offset;
  return now;
}

// Cached names are valid for one nameKey and are dropped when it changes. With replace the cache
// ends up holding just the given pairs, which clears out files that left the link; without it, new
// names are added to those already there.
std::map<LinkEngine::SlotPair, std::string> LinkEngine::namesFor(const LinkConfig& config,
                                                                 const std::vector<SlotPair>& pairs,
                                                                 bool replace) {
  std::string nameKey = base64Encode(config.nameKey);
  std::map<SlotPair, std::string> known;
  {
    std::lock_guard lock(mutex_);
    auto found = names_.find(config.id);
    if (found != names_.end() && found->second.nameKey == nameKey) known = found->second.names;
  }
  std::map<SlotPair, std::string> out;
  std::vector<SlotPair> missing;
  for (const auto& pair : pairs) {
    auto found = known.find(pair);
    if (found != known.end())
      out.emplace(pair, found->second);
    else if (!out.contains(pair))
      missing.push_back(pair);
  }
  // Computed outside the lock, so other threads can use the cache meanwhile. The result must have
  // one name per requested pair in the same order, since they are matched by index.
  if (!missing.empty()) {
    auto computed = crypto_.slotNames(config.nameKey, missing);
    for (size_t i = 0; i < missing.size(); ++i)
      out.emplace(missing[i], std::move(computed[i]));
  }
  std::lock_guard lock(mutex_);
  auto& entry = names_[config.id];
  // Checked again because another thread may have stored names under a different key while the
  // lock was free.
  if (entry.nameKey != nameKey) entry = Names{nameKey, {}};
  if (replace)
    entry.names = out;
  else
    for (const auto& [pair, name] : out)
      entry.names.emplace(pair, name);
  return out;
}

// Gives three keys per config, in the order small thumbnail slot, large one, original, whether or
// not such objects exist; two configs give six keys. The names are merged into the cache, so those
// of the link's other files stay.
std::vector<std::string> LinkEngine::slotKeys(const std::string& fileId,
                                              const std::vector<LinkConfig>& configs) {
  std::vector<std::string> out;
  for (const auto& config : configs) {
    std::vector<SlotPair> pairs = {
        {fileId, LinkSlot::thumbS}, {fileId, LinkSlot::thumbL}, {fileId, LinkSlot::original}};
    auto names = namesFor(config, pairs, false);
    for (const auto& pair : pairs)
      out.push_back(linkPrefix(config.id) + names.at(pair));
  }
  return out;
}

// True as well when no window was ever recorded. publish asks this so that a link with unchanged
// content still gets a pass when its window needs renewing.
bool LinkEngine::addWindowDue(const LinkConfig& config) {
  auto until = records_.addUntil(config.id);
  return !until || needsNewWindow(config, *until, serverNowMs());
}

// The result has three forms: nothing at all when no manifest is stored, an etag alone when one is
// stored but cannot be used, and both when it was read. writeManifest picks its condition from the
// etag, so the second form must keep it.
LinkEngine::Current LinkEngine::readManifest(const LinkConfig& config) {
  storage::ObjectData data;
  try {
    data = store_.getObject(manifestKey(config.id));
  } catch (const storage::ObjectNotFound&) {
    return {};
  }
  Current current{std::nullopt, data.info.etag};
  std::string text;
  try {
    text = crypto_.openManifest(data.bytes, config.key, config.id);
  } catch (const crypto::CryptoFailure&) {
    // Without a password the key never changes but through a newer config; with one, the manifest is
    // written over.
    if (!config.salt) throw LinkConfigBehind();
    return current;
  }
  try {
    current.manifest = LinkManifest::parseText(text);
  } catch (const storage::FormatError&) {
    // Unreadable text counts as no previous manifest, but the etag stays, so the next write
    // replaces exactly this version.
    current.manifest.reset();
  }
  return current;
}

// Writes on the condition that the stored manifest is still the one that was read, or that there
// is still none. If another device wrote in between, the store answers PreconditionFailed and
// publish starts a new pass from a fresh read.
void LinkEngine::writeManifest(const LinkConfig& config, const std::string& text, const Current& current,
                               const LinkAccess& access) {
  Bytes sealed = crypto_.sealManifest(text, config.key, config.id);
  storage::PutOptions options;
  options.publicRead = access.mode == LinkAccessMode::acl;
  if (current.etag)
    options.ifMatch = current.etag;
  else
    options.ifNoneMatch = true;
  try {
    store_.put(manifestKey(config.id), sealed, options);
  } catch (const storage::UnsupportedCondition&) {
    // A store without conditional writes gets a plain put, where the last writer wins.
    options.ifMatch.reset();
    options.ifNoneMatch = false;
    store_.put(manifestKey(config.id), sealed, options);
  }
}

LinkOutcome LinkEngine::publish(const LinkConfig& config, const LinkAccess& access, bool force,
                                const LinkProgressFn& onProgress) {
  // Taken before the content is read: if the library changes in between, the digest is remembered
  // under the older stamp and the next call reads the content again.
  std::optional<std::string> stamp = library_.contentStamp(config);
  std::optional<LinkAccess> accessHere = access;
  bool adding = canTakeUploads(config, accessHere, publicAccess_);
  int64_t waiting = adding ? records_.waitingCount(config.id) : 0;
  std::optional<std::string> signer;
  // Dereferences publicAccess_, so canTakeUploads has to answer false when it is null.
  if (adding) signer = postSigner(config, *publicAccess_, serverNowMs());
  // With force this stays empty, and an empty value equals no digest, so nothing can count as
  // unchanged.
  std::optional<std::string> stored = force ? std::nullopt : records_.digestOf(config.id);
  auto unchanged = [&](const std::string& digest) {
    return stored == digest && !(adding && addWindowDue(config));
  };
  // Nothing the digest is made of changed since it was last made: the content is neither read nor hashed.
  if (stored && stamp) {
    std::optional<std::string> known;
    {
      std::lock_guard lock(mutex_);
      auto found = digested_.find(config.id);
      // A remembered digest is good only if all its inputs are the same, not just the content
      // stamp: the config, the signer, the number of waiting uploads and whether uploads are
      // taken.
      if (found != digested_.end() && found->second.stamp == *stamp && found->second.adding == adding &&
          found->second.signer == signer && found->second.waiting == waiting &&
          found->second.config == config)
        known = found->second.digest;
    }
    if (known && unchanged(*known)) return {};
  }
  auto remember = [&](const std::string& digest) {
    // Without a stamp a later call could not tell whether the digest still holds.
    if (!stamp) return;
    std::lock_guard lock(mutex_);
    digested_.insert_or_assign(config.id, Digested{config, adding, signer, waiting, *stamp, digest});
  };

  LinkContent content = library_.contentOf(config);
  // Only a stored digest can show the content unchanged; without one, the digest is made beside the pass.
  std::string digest;
  // The task started below refers to locals of this function. They are declared before this
  // future, whose destructor waits for the task, so they outlive it even when a pass throws.
  std::future<std::string> later;
  if (!force && stored) {
    digest = linkDigest(config, content, adding, signer, waiting);
    if (unchanged(digest)) {
      remember(digest);
      return {};
    }
  } else {
    later =
        std::async(std::launch::async, [&] { return linkDigest(config, content, adding, signer, waiting); });
  }

  // Each round is a complete publishPass that reads the manifest again; copies made by the earlier
  // round are found in the listing and not repeated.
  for (int attempt = 1;; ++attempt) {
    try {
      LinkOutcome outcome = publishPass(config, access, content, adding, waiting, signer, onProgress);
      if (later.valid()) digest = later.get();
      // A file without a key was left out of the manifest. Leaving the digest unset makes the next
      // publish try again instead of finding the content unchanged.
      if (!outcome.missingKeys) {
        records_.setDigest(config.id, digest);
        remember(digest);
      }
      return outcome;
    } catch (const storage::PreconditionFailed&) {
      if (attempt < kManifestTries) continue;
      recordError(config.id, "PreconditionFailed");
      throw;
    } catch (const storage::StoreAuthFailure&) {
      // Handled ahead of the general case so that a failed sign-in is not recorded as an error of
      // this link.
      throw;
    } catch (const storage::StoreException& error) {
      // A retryable error may be gone at the next pass, so only a lasting one goes into the link's
      // report.
      if (!error.retryable()) recordError(config.id, errorCodeText(error));
      throw;
    }
  }
}

// Does one complete attempt. The long steps overlap: copies run on workers while this thread wraps
// keys and drafts the manifest. From the manifest write on, everything happens in sequence.
LinkOutcome LinkEngine::publishPass(const LinkConfig& config, const LinkAccess& access,
                                    const LinkContent& content, bool adding, int64_t waiting,
                                    const std::optional<std::string>& signer,
                                    const LinkProgressFn& onProgress) {
  Current current = readManifest(config);
  std::string hlc = records_.configHlc(config.id);
  // A device that has not yet synced a newer config must not write its older one back.
  if (current.manifest && current.manifest->hlc && !hlc.empty() && *current.manifest->hlc > hlc)
    throw LinkConfigBehind();

  // Keeps the order of the sections and takes a file listed in several of them once. Ids without
  // an entry in content.files are dropped. The pointers refer into content.
  std::vector<const LinkFile*> files;
  std::set<std::string> taken;
  for (const auto& section : content.sections)
    for (const auto& id : section.fileIds) {
      auto found = content.files.find(id);
      if (found != content.files.end() && taken.insert(id).second) files.push_back(&found->second);
    }

  // The tests here must match those in listingOf, which looks up a name for every slot it
  // publishes.
  std::vector<SlotPair> pairs;
  for (const auto* file : files) {
    if (sizeOf(file->sBytes) >= 1) pairs.emplace_back(file->id, LinkSlot::thumbS);
    if (sizeOf(file->lBytes) >= 1) pairs.emplace_back(file->id, LinkSlot::thumbL);
    if (wantsOriginal(config, *file)) pairs.emplace_back(file->id, LinkSlot::original);
  }
  auto names = namesFor(config, pairs, true);

  // Points into current.manifest, which therefore must not be changed or moved while these are in
  // use.
  std::map<std::string, const LinkItem*> previousItems;
  if (current.manifest)
    for (const auto& item : current.manifest->items)
      previousItems.emplace(item.id, &item);
  auto publishedName = [&](const std::string& fileId, LinkSlot slot) -> std::optional<std::string> {
    auto found = previousItems.find(fileId);
    if (found == previousItems.end()) return std::nullopt;
    return slotOf(*found->second, slot);
  };

  // One listing serves both the copies (what is there already) and the prune after the manifest: what is an
  // hour old then was already there now, and what came since is younger.
  std::vector<storage::ObjectInfo> linkObjects = listEvery(store_, linkPrefix(config.id));

  // The file keys are wrapped on this thread while the copies are under way, a batch at a time so that a
  // failed copy ends it soon.
  std::vector<std::optional<crypto::Wrapped>> keys(files.size());
  std::vector<size_t> unwrapped;
  // A key wrapped for the previous manifest is used again, so just the newly added files need
  // wrapping. That is sound because readManifest opened that manifest with this same config.key;
  // when it could not, there are no previous items and all keys are wrapped anew.
  for (size_t i = 0; i < files.size(); ++i) {
    if (auto found = previousItems.find(files[i]->id); found != previousItems.end())
      keys[i] = found->second->k;
    if (!keys[i]) unwrapped.push_back(i);
  }
  auto wrapKeys = [&](const std::atomic<bool>& stop) {
    // 600 files go in batches of 256, 256 and 88, with stop looked at before each one.
    for (size_t at = 0; at < unwrapped.size() && !stop; at += kKeyBatch) {
      size_t end = std::min(unwrapped.size(), at + kKeyBatch);
      std::vector<std::string> ids;
      ids.reserve(end - at);
      for (size_t i = at; i < end; ++i)
        ids.push_back(files[unwrapped[i]]->id);
      auto wrapped = library_.wrappedKeys(ids, config.key);
      // The results are assigned by position, so a batch of another size would give files the
      // wrong keys or read past its end.
      if (wrapped.size() != ids.size()) throw std::logic_error("a key batch of another size");
      for (size_t i = at; i < end; ++i)
        keys[unwrapped[i]] = std::move(wrapped[i - at]);
    }
  };

  std::vector<CopyJob> jobs;
  for (const auto& pair : pairs) {
    // The pairs hold LinkFile ids, so each file's id has to be the key it is stored under in
    // content.files; at throws otherwise.
    const LinkFile& file = content.files.at(pair.first);
    int64_t size = pair.second == LinkSlot::thumbS   ? sizeOf(file.sBytes)
                   : pair.second == LinkSlot::thumbL ? sizeOf(file.lBytes)
                                                     : sizeOf(file.oBytes);
    need(jobs, pair.first, pair.second, size, names.at(pair), publishedName(pair.first, pair.second));
  }

  // Made while the copies run, as if every copy is made; a copy skipped or a file missing makes it again.
  std::optional<Listing> early;
  std::optional<std::string> earlyText, before;
  auto alongside = [&](const std::atomic<bool>& stop) {
    wrapKeys(stop);
    // Some keys may still be unwrapped at this point, and a listing made now would leave their
    // files out.
    if (stop) return;
    early = listingOf(config, content, files, keys, names, hlc, Copied{});
    // Without an upload window the text holds nothing that the end of the copies changes.
    if (!adding) earlyText = early->manifest.toText();
    // The stored manifest is written out again by toText, so both sides of the later comparison
    // have the same form. No manifest gives an empty text.
    before = current.manifest ? current.manifest->toText() : std::string();
  };
  // Returns normally only if stop was never set, so from here on the wrapping has run to its end
  // and an empty entry in keys means the library had no key.
  Copied copied = copy(config, access, jobs, linkObjects, onProgress, alongside);
  bool asMade = early && copied.skipped.empty() && copied.missing.empty();
  Listing listing = asMade ? std::move(*early) : listingOf(config, content, files, keys, names, hlc, copied);
  LinkManifest& manifest = listing.manifest;
  LinkOutcome outcome = listing.outcome;
  int64_t bytes = listing.bytes;
  copied.elsewhere = listing.elsewhere;
  // Built after the copies, so that the window is judged by the time now. The previous block is
  // passed in for addBlock to go by.
  if (adding)
    manifest.add = addBlock(config, current.manifest ? current.manifest->add : std::nullopt,
                            static_cast<int>(waiting), signer, *publicAccess_, serverNowMs());
  std::string text = asMade && earlyText ? std::move(*earlyText) : manifest.toText();
  if (!before) before = current.manifest ? current.manifest->toText() : std::string();
  // Equal text means no write: the stored manifest keeps its etag and the report its time of the
  // last change.
  if (text != *before) {
    writeManifest(config, text, current, access);
    outcome.changed = true;
    // Read again after the write, because a withdrawal during the copies may already have deleted
    // the objects and this write would bring the manifest back.
    auto record = records_.byId(config.id);
    if (!record || record->state != LinkState::live) {
      // Withdrawn while publishing: the withdrawal wins.
      deleteObjects(config.id, false);
      return {};
    }
  }
  // addWindowDue compares against this value at the next publish; without an upload block it is
  // cleared.
  records_.setAddUntil(config.id,
                       manifest.add ? std::optional<int64_t>(manifest.add->untilMs) : std::nullopt);

  std::set<std::string> dropped;
  // Runs after the new manifest is in place. Deleted any earlier, these objects would still be
  // named by the stored one.
  if (current.manifest) {
    auto now = namesIn(manifest);
    std::vector<std::string> keys;
    for (const auto& name : namesIn(*current.manifest))
      if (!now.contains(name) && dropped.insert(name).second) keys.push_back(linkPrefix(config.id) + name);
    if (!keys.empty()) store_.deleteMany(keys);
  }
  // dropped goes along because linkObjects was listed before those deletions and still contains
  // them.
  prune(config, manifest, dropped, linkObjects);

  auto record = records_.byId(config.id);
  auto count = static_cast<int64_t>(manifest.items.size());
  // Saved only on a difference, so a pass that changes nothing leaves the record alone.
  if (!record || record->items != count || record->bytes != bytes) records_.saveSize(config.id, count, bytes);

  if (outcome.skipped > 0) {
    outcome.skipReason = copied.originalReason;
    // Originals held elsewhere never become copy jobs and so leave no reason of their own; they
    // explain the skips only when no copy gave one.
    if (!outcome.skipReason && copied.elsewhere) outcome.skipReason = LinkSkipReason::elsewhere;
    outcome.skipCode = copied.originalCode;
  }
  LinkReport stored = record ? record->report : LinkReport{};
  LinkReport report;
  int64_t now = serverNowMs();
  // The time moves when the manifest was written or none was recorded yet. Otherwise the old one
  // is kept, which lets an idle pass produce an identical report that need not be saved.
  report.syncedMs = outcome.changed || !stored.syncedMs ? std::optional<int64_t>(now) : stored.syncedMs;
  report.skipped = outcome.skipped;
  report.skipReason = outcome.skipReason;
  report.skipCode = outcome.skipCode;
  report.error = copied.thumbError;
  // The same error keeps the time it was first seen: met at 1,000 and again at 5,000, it stays at
  // 1,000.
  if (report.error) report.errorMs = stored.error == report.error && stored.errorMs ? stored.errorMs : now;
  if (report.toText() != stored.toText()) records_.saveReport(config.id, report);
  return outcome;
}

namespace {

// Builds the manifest from the files in order, given the wrapped key at the same index and the
// record of copies not made. It also adds up the published bytes and counts the originals left
// out. It touches neither the store nor the engine's caches, so publishPass can run it twice with
// different results of the copies.
Listing listingOf(const LinkConfig& config, const LinkContent& content,
                  const std::vector<const LinkFile*>& files,
                  const std::vector<std::optional<crypto::Wrapped>>& keys,
                  const std::map<std::pair<std::string, LinkSlot>, std::string>& names,
                  const std::string& hlc, const Copied& copied) {
  Listing listing;
  LinkManifest& manifest = listing.manifest;
  manifest.title = config.title;
  manifest.createdMs = config.createdMs;
  manifest.expiresMs = config.expiresMs;
  manifest.originals = config.originals;
  manifest.details = config.details;
  if (!hlc.empty()) manifest.hlc = hlc;
  std::map<std::string, int> indexOf;
  for (size_t at = 0; at < files.size(); ++at) {
    const LinkFile* file = files[at];
    const std::optional<crypto::Wrapped>& key = keys[at];
    if (!key) {
      listing.outcome.missingKeys = true;
      continue;
    }
    LinkItem item;
    bool any = false;
    // Besides giving the name it adds the slot's size to the total and notes that the file has
    // something to show, so it must be called once per slot.
    auto slotName = [&](LinkSlot slot, int64_t size, bool wanted) -> std::optional<std::string> {
      if (!wanted || size < 1 || copied.skipped.contains({file->id, slot})) return std::nullopt;
      any = true;
      listing.bytes += size;
      return names.at({file->id, slot});
    };
    item.s = slotName(LinkSlot::thumbS, sizeOf(file->sBytes), true);
    item.l = slotName(LinkSlot::thumbL, sizeOf(file->lBytes), true);
    item.o = slotName(LinkSlot::original, sizeOf(file->oBytes), wantsOriginal(config, *file));
    // Counts originals the link should offer but cannot, including those held elsewhere. A file
    // with a source object missing from the store is not counted.
    if (config.originals && sizeOf(file->oBytes) > 0 && !item.o && !copied.missing.contains(file->id)) {
      ++listing.outcome.skipped;
      if (file->elsewhere) listing.elsewhere = true;
    }
    // An item with no slot would show nothing. Its original may already have been counted as
    // skipped above.
    if (!any) continue;
    item.id = file->id;
    item.kind = file->kind.value_or("image");
    item.k = *key;
    item.e = static_cast<int>(file->encVersion.value_or(2));
    item.mime = file->mime;
    item.fileName = file->fileName;
    item.captureMs = file->captureMs;
    item.caption = file->caption;
    item.w = file->w;
    item.h = file->h;
    item.dur = file->dur;
    item.r = file->quarterTurns;
    item.ed = file->edit;
    item.size = sizeOf(file->size);
    item.sBytes = sizeOf(file->sBytes);
    item.lBytes = sizeOf(file->lBytes);
    item.oBytes = sizeOf(file->oBytes);
    item.up = file->up;
    if (config.details) item.md = file->details;
    // Taken before the push, so it is the item's own position. With files A, B and C and no key
    // for B, A gets 0 and C gets 1; the sections below use these numbers.
    indexOf.emplace(file->id, static_cast<int>(manifest.items.size()));
    manifest.items.push_back(std::move(item));
  }
  for (const auto& section : content.sections) {
    ManifestSection out;
    out.title = section.title;
    // An id repeated within one section appears once there, but may appear in other sections too.
    // A section left with no items is still published.
    std::set<int> shown;
    for (const auto& id : section.fileIds)
      if (auto found = indexOf.find(id); found != indexOf.end() && shown.insert(found->second).second)
        out.items.push_back(found->second);
    manifest.sections.push_back(std::move(out));
  }
  return listing;
}

}  // namespace

// Runs the jobs on worker threads and alongside on the calling thread. Lasting refusals and
// missing sources are noted in the result and the rest goes on; authentication failures, retryable
// errors and anything unexpected end the whole run and are thrown.
Copied LinkEngine::copy(const LinkConfig& config, const LinkAccess& access, const std::vector<CopyJob>& jobs,
                        const std::vector<storage::ObjectInfo>& listed, const LinkProgressFn& onProgress,
                        const std::function<void(const std::atomic<bool>& stop)>& alongside) {
  Copied copied;
  std::atomic<bool> stop = false;
  // The work alongside also wraps the keys and drafts the manifest, so it has to run even when
  // there is nothing to copy.
  if (jobs.empty()) {
    alongside(stop);
    return copied;
  }
  std::map<std::string, int64_t> present;
  for (const auto& object : listed)
    present.emplace(object.key.substr(linkPrefix(config.id).size()), object.size);
  std::vector<const CopyJob*> todo;
  for (const auto& job : jobs) {
    auto found = present.find(job.name);
    // An object of the right name and size was copied by an earlier pass; one of another size is
    // copied again.
    if (found == present.end() || found->second != job.size) todo.push_back(&job);
  }
  // Copies already there count as done: with 10 jobs and 4 present, progress starts at 4 of 10.
  LinkProgress progress{static_cast<int64_t>(jobs.size() - todo.size()), static_cast<int64_t>(jobs.size())};
  if (onProgress) onProgress(progress);
  if (todo.empty()) {
    alongside(stop);
    return copied;
  }

  std::mutex mutex;
  std::atomic<size_t> next = 0;
  std::exception_ptr failure;
  bool publicRead = access.mode == LinkAccessMode::acl;
  auto work = [&] {
    while (!stop) {
      // The atomic increment hands each job to one worker.
      size_t index = next++;
      if (index >= todo.size()) return;
      const CopyJob& job = *todo[index];
      std::optional<std::pair<LinkSkipReason, std::optional<std::string>>> skip;
      bool missing = false;
      // Unless part copies are known to work, a job of 5,368,709,120 bytes or more is skipped
      // without a request; one byte less is tried.
      if (access.partCopy != true && job.size >= kPartCopyFrom) {
        skip.emplace(LinkSkipReason::noPartCopy, std::nullopt);
      } else {
        try {
          store_.copy("files/" + job.fileId + "/" + std::string(slotObjectName(job.slot)),
                      linkPrefix(config.id) + job.name, job.size, publicRead);
        } catch (const storage::ObjectNotFound&) {
          missing = true;
        } catch (const storage::StoreAuthFailure&) {
          // Other workers finish the copy they are on and then leave. The first failure recorded
          // is the one thrown later.
          stop = true;
          std::lock_guard lock(mutex);
          if (!failure) failure = std::current_exception();
          return;
        } catch (const storage::StoreException& error) {
          if (error.retryable()) {
            // The publication as a whole can be tried again, whereas a skip would publish a
            // manifest without this copy.
            stop = true;
            std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            return;
          }
          skip.emplace(skipReasonFor(error, job.size), errorCodeText(error));
        } catch (...) {
          // An exception leaving a thread's function would end the process, so it is carried to
          // the calling thread.
          stop = true;
          std::lock_guard lock(mutex);
          if (!failure) failure = std::current_exception();
          return;
        }
      }
      // Guards the shared result and the progress. onProgress is called under this lock, from a
      // worker thread but never by two at once.
      std::lock_guard lock(mutex);
      if (missing) {
        // Marked as skipped so that the manifest does not name it, and as missing so that it is
        // not reported as a refusal.
        copied.skipped.emplace(job.fileId, job.slot);
        copied.missing.insert(job.fileId);
      } else if (skip) {
        copied.recordSkip(job, skip->first, skip->second);
      }
      ++progress.done;
      if (onProgress) onProgress(progress);
    }
  };
  // Every copy runs on a worker, so the calling thread is free for the work alongside; it then only waits.
  size_t count = std::min(kCopyWorkers, todo.size());
  // Three copies to make start three workers, a hundred start eight.
  std::vector<std::thread> workers;
  workers.reserve(count);
  for (size_t i = 0; i < count; ++i)
    workers.emplace_back(work);
  std::exception_ptr besides;
  try {
    alongside(stop);
  } catch (...) {
    // Held back until the workers are joined: they use this function's locals, and destroying a
    // running thread object would end the process.
    besides = std::current_exception();
    stop = true;
  }
  // After the joins, copied and failure can be read without the lock.
  for (auto& worker : workers)
    worker.join();
  // A failed copy is what the publication reports, whatever the work alongside met.
  if (failure) std::rethrow_exception(failure);
  if (besides) std::rethrow_exception(besides);
  return copied;
}

// Deletes leftovers of earlier publications: objects the manifest does not name and that are over
// an hour old. Younger ones may be copies for a manifest another device has yet to write.
void LinkEngine::prune(const LinkConfig& config, const LinkManifest& manifest,
                       const std::set<std::string>& dropped, const std::vector<storage::ObjectInfo>& listed) {
  // At 10,000,000 the limit is 6,400,000; what was modified later than that stays.
  int64_t before = serverNowMs() - kPruneAfterMs;
  std::string prefix = linkPrefix(config.id);
  std::vector<std::string> old;
  for (const auto& object : listed) {
    std::string name = object.key.substr(prefix.size());
    // The lock is spared only while the config has a salt, so one left behind after the password
    // was dropped goes in time. An object without a modification time is kept, as its age is
    // unknown.
    if (name == "manifest" || (config.salt && name == "lock") || dropped.contains(name) ||
        !object.modifiedMs || *object.modifiedMs > before)
      continue;
    old.push_back(object.key);
  }
  // Most passes find nothing that old: the manifest's names are gathered only when something is.
  if (old.empty()) return;
  auto keep = namesIn(manifest);
  std::erase_if(old, [&](const std::string& key) { return keep.contains(key.substr(prefix.size())); });
  // 2,500 keys go in calls of 1,000, 1,000 and 500.
  for (size_t at = 0; at < old.size(); at += kDeleteBatch)
    store_.deleteMany(std::vector<std::string>(
        old.begin() + static_cast<std::ptrdiff_t>(at),
        old.begin() + static_cast<std::ptrdiff_t>(std::min(old.size(), at + kDeleteBatch))));
}

void LinkEngine::deleteAll(const std::string& prefix) {
  std::vector<std::string> keys;
  for (const auto& object : listEvery(store_, prefix)) {
    keys.push_back(object.key);
    if (keys.size() == kDeleteBatch) {
      store_.deleteMany(keys);
      keys.clear();
    }
  }
  // Deletes the rest below a full batch; after exactly 2,000 keys there is none.
  if (!keys.empty()) store_.deleteMany(keys);
}

void LinkEngine::deleteObjects(const std::string& linkId, bool inbox) {
  // The id becomes part of the prefixes deleted below, so anything else is refused before the
  // first deletion.
  if (!isLinkId(linkId)) throw storage::FormatError("not a link id");
  // The manifest goes first: if a later step fails, the link can already no longer be opened.
  store_.deleteMany({manifestKey(linkId), lockKey(linkId)});
  if (inbox) deleteAll("inbox/" + linkId + "/");
  deleteAll(linkPrefix(linkId));
  // Unfinished multipart uploads are not objects and do not appear in the listing that deleteAll
  // works from.
  if (publicAccess_)
    for (const auto& upload : publicAccess_->listMultipartUploads(linkPrefix(linkId)))
      store_.abortMultipartUpload(upload.key, upload.uploadId);
  // One key is enough to show that something is left. The exception keeps the callers from
  // forgetting the link or marking it swept, so a later pass deletes again.
  if (!store_.list(linkPrefix(linkId), storage::ListOptions{.maxKeys = 1}).objects.empty())
    throw storage::StoreException("objects left under a removed link");
}

void LinkEngine::removeLink(const std::string& linkId) {
  // Must succeed before the record is forgotten, since the record is what brings a later pass back
  // to this link.
  deleteObjects(linkId, true);
  records_.forget(linkId);
  std::lock_guard lock(mutex_);
  names_.erase(linkId);
  digested_.erase(linkId);
}

// With an inbox not yet drained, both the inbox and the record stay, and the link comes up again
// at the next pass. Once its id is among the drained ones, pass hands in false and everything
// goes.
void LinkEngine::removeWithdrawn(const std::string& linkId, bool hadInbox) {
  if (hadInbox)
    deleteObjects(linkId, false);
  else
    removeLink(linkId);
}

void LinkEngine::recordError(const std::string& linkId, const std::string& text) {
  try {
    auto record = records_.byId(linkId);
    // The same error again is not saved, which keeps the time it was first seen.
    if (!record || record->report.error == text) return;
    LinkReport report = record->report;
    report.error = text;
    report.errorMs = serverNowMs();
    records_.saveReport(linkId, report);
  } catch (...) {
    // The error itself is what the caller reports.
  }
}

// Deals with every link on its own, so a failure at one does not hold up the others, and returns
// the number of failures. Links to sweep come first, then the records.
int LinkEngine::pass(const std::optional<LinkAccess>& access, const std::set<std::string>& drained,
                     const std::function<void(const std::string& id, std::exception_ptr)>& onError) {
  int failed = 0;
  // Uses the exception being handled, so it may be called from a catch block only.
  auto fail = [&](const std::string& id) {
    ++failed;
    if (onError) onError(id, std::current_exception());
  };
  for (const auto& id : records_.toSweep()) {
    try {
      deleteObjects(id, true);
      // Reached only after a complete deletion; otherwise the id stays to be swept.
      records_.markSwept(id);
    } catch (const std::exception&) {
      fail(id);
    }
  }
  int64_t now = serverNowMs();
  // Taken by copy, so that the state can be changed here and id stays valid after removeLink has
  // made the records forget the link.
  for (auto record : records_.records()) {
    const auto& id = record.config.id;
    try {
      if (record.state == LinkState::live && record.config.expiresMs && *record.config.expiresMs <= now) {
        records_.markWithdrawn(id);
        // Brings the expired link into the branch below, so its objects go in this same pass. A
        // link expires at expiresMs itself, not a millisecond after.
        record.state = LinkState::withdrawn;
      }
      if (record.state == LinkState::withdrawn) {
        removeWithdrawn(id, record.config.add.has_value() && !drained.contains(id));
        continue;
      }
      // Without access nothing is published, though withdrawals above still run. An unsupported
      // manifest or a config that is behind is passed over without counting as a failure.
      if (record.state == LinkState::live && access) publish(record.config, *access);
    } catch (const UnsupportedManifest&) {
    } catch (const LinkConfigBehind&) {
    } catch (const storage::StoreException&) {
      // Nothing is recorded here because publish has already put the lasting store errors into the
      // report.
      fail(id);
    } catch (const std::exception& error) {
      recordError(id, errorName(error));
      fail(id);
    }
  }
  return failed;
}

void LinkEngine::putViewer(ByteView page, ByteView serviceWorker, const LinkAccess& access) {
  bool publicRead = access.mode == LinkAccessMode::acl;
  auto put = [&](const std::string& key, ByteView bytes, const std::string& type) {
    if (publicAccess_) {
      publicAccess_->putLinkObject(key, bytes, "no-cache", type, publicRead);
    } else {
      storage::PutOptions options;
      options.contentType = type;
      options.publicRead = publicRead;
      store_.put(key, bytes, options);
    }
  };
  const std::string html = "text/html; charset=utf-8";
  // The worker and the page itself go up before the numbered pages, which forward to viewer.html
  // and need it to be there.
  put("links/viewer-sw.js", serviceWorker, "text/javascript");
  put("links/viewer.html", page, html);
  for (int version = 1; version <= kViewerVersions; ++version)
    put("links/viewer-" + std::to_string(version) + ".html", asBytes(viewerRedirectPage()), html);
}

void LinkEngine::putLock(const LinkConfig& config, ByteView lock, const LinkAccess& access) {
  storage::PutOptions options;
  options.publicRead = access.mode == LinkAccessMode::acl;
  store_.put(lockKey(config.id), lock, options);
}

// Moves a link to a new key without copying its files again: nameKey stays, so the object names do
// too. The published file keys are rewrapped here because publishPass takes them over from the
// manifest as they are.
LinkConfig LinkEngine::rekey(const LinkConfig& config, ByteView newKey, ByteView salt, ByteView lock,
                             const LinkAccess& access) {
  LinkConfig next = config;
  next.key.assign(newKey.begin(), newKey.end());
  next.salt = Bytes(salt.begin(), salt.end());
  // Stored ahead of any manifest sealed with the new key.
  putLock(next, lock, access);
  // Read under the old key before the new config is the stored one.
  std::optional<Current> current;
  try {
    current = readManifest(config);
  } catch (const LinkConfigBehind&) {
    // With nothing readable to move, the publish below wraps all keys anew and, as next has a
    // salt, writes over the old manifest.
    current.reset();
  }
  records_.save(next);
  if (current && current->manifest) {
    LinkManifest moved = *current->manifest;
    std::vector<crypto::Wrapped> keys;
    for (const auto& item : moved.items)
      keys.push_back(item.k);
    auto rewrapped = crypto_.rewrapFileKeys(keys, config.key, next.key);
    for (size_t i = 0; i < moved.items.size(); ++i)
      moved.items[i].k = rewrapped[i];
    // Still bound to the etag read under the old key, so a manifest written by another device
    // since then is not overwritten unnoticed.
    writeManifest(next, moved.toText(), *current, access);
  }
  // Forced, so that a matching digest cannot end the publication early.
  publish(next, access, true);
  return next;
}

// Removes the salt and the lock but leaves the key as it is, so the stored manifest can still be
// opened and its wrapped file keys stay valid.
LinkConfig LinkEngine::dropLock(const LinkConfig& config, const LinkAccess& access) {
  LinkConfig next = config;
  next.salt.reset();
  records_.save(next);
  store_.deleteObject(lockKey(config.id));
  publish(next, access, true);
  return next;
}

}  // namespace ombrel::links
