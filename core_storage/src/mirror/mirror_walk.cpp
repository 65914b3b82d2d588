/*
 * Merges the key-ordered listings of two object stores and gathers jobs, counts, tails and extras
 * in one MirrorWalk. walkStores takes the prefixes from mirrorPrefixOrder and runs walkPrefix on
 * each, where two Side objects wrap a ListingCursor and the lower of their current keys is judged;
 * decideBoth settles keys both stores hold. The merge is right only if both listings rise in byte
 * order, so fill checks each page before a key of it is used. A failure or stop leaves by
 * exception, and the partial result goes with it.
 */
#include "core_storage/src/mirror/mirror_walk.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "core_storage/src/common/paged_listing.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {

namespace {

constexpr std::string_view kWalkBundleKey = "keys/bundle.v1";
constexpr std::string_view kWalkHomeMarkerKey = "keys/home.v1";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The size test must come first: for a shorter text the subtraction would wrap and substr would
// throw.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The lower-case hex digest an ETag holds, when it is a plain MD5 digest.
std::optional<std::string> plainMd5(const std::optional<std::string>& etag) {
  if (!etag) return std::nullopt;
  std::string value = normalizeEtag(*etag);
  if (value.size() != 32) return std::nullopt;
  for (char& c : value) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return value;
}

// Decides what a difference means: "files/ab/meta" may be overwritten in the target, while
// "files/ab/other" may not and becomes a conflict.
bool mayChange(const std::string& key) {
  return startsWith(key, "devices/") || (startsWith(key, "files/") && endsWith(key, "/meta"));
}

// Both stores hold the object.
CopyDecision decideBoth(const ObjectInfo& source, const ObjectInfo& target, bool etagsComparable) {
  // Equal sizes count as the same object unless two plain MD5 digests disprove it; an ETag of
  // another form, such as a digest with "-2" behind it, proves nothing.
  if (source.size == target.size) {
    if (!etagsComparable || !source.etag || !target.etag || *source.etag == *target.etag)
      return CopyDecision::skip;
    auto a = plainMd5(source.etag);
    auto b = plainMd5(target.etag);
    // One digest written in either case is the same digest.
    bool differs = etagsComparable && a && b && *a != *b;
    if (!differs) return CopyDecision::skip;
  }
  return mayChange(source.key) ? CopyDecision::replace : CopyDecision::conflict;
}

}  // namespace

// Accepts "files/ab/meta"; refuses "files/ab" (no second slash), "files//meta" (empty id),
// "files/ab/" (empty name) and "files/ab/x/y" (deeper path).
bool isMirrorFileObject(const std::string& key) {
  if (!startsWith(key, "files/")) return false;
  std::string_view rest = std::string_view(key).substr(6);
  auto slash = rest.find('/');
  if (slash == 0 || slash == std::string_view::npos) return false;
  std::string_view name = rest.substr(slash + 1);
  return !name.empty() && name.find('/') == std::string_view::npos;
}

std::optional<std::pair<std::string, int64_t>> mirrorOpTail(const std::string& key) {
  if (!startsWith(key, "ops/")) return std::nullopt;
  std::string_view rest = std::string_view(key).substr(4);
  auto slash = rest.find('/');
  if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
  std::string_view digits = rest.substr(slash + 1);
  if (digits.empty()) return std::nullopt;
  int64_t seq = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // The bound is tested before multiplying, as the product itself could overflow. With seq at
    // 922337203685477580 a 7 still fits and gives the largest int64_t, while an 8 lowers the bound
    // to 922337203685477579 and is refused.
    int digit = c - '0';
    // A number past 64 bits is no operation of ours: it must not become a tail that hides the others.
    if (seq > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
    seq = seq * 10 + digit;
  }
  return std::make_pair(std::string(rest.substr(0, slash)), seq);
}

void noteTail(std::map<std::string, int64_t>& tails, const std::string& key) {
  auto tail = mirrorOpTail(key);
  if (!tail) return;
  // Key order is not number order: "ops/a/12" lists before "ops/a/9", so the maximum is kept and
  // not the last one seen.
  auto& entry = tails[tail->first];
  entry = std::max(entry, tail->second);
}

CopyDecision decideCopy(const ObjectInfo& source, const std::optional<ObjectInfo>& target,
                        bool etagsComparable) {
  return target ? decideBoth(source, *target, etagsComparable) : CopyDecision::copy;
}

// Loops because a truncated page may be empty and the cursor needs an object. Replacing page_ ends
// the life of pointers that current() gave out before.
bool ListingCursor::fill() {
  while (at_ >= page_.size()) {
    if (!more_) return false;
    ListPage page = store_.list(prefix_, ListOptions{startAfter_});
    page_ = std::move(page.objects);
    at_ = 0;
    // The last key of the page before is carried over, so order is checked across pages too; a
    // repeated key also fails.
    const std::string* previous = last_ ? &*last_ : nullptr;
    for (const auto& object : page_) {
      // Byte order is the keys' order (compareObjectKeys), compared here without a call per key.
      if (previous && object.key.compare(*previous) <= 0) throw StoreException("listing out of order");
      previous = &object.key;
    }
    // Keys that rise from one inside the prefix to another are all inside it.
    if (!page_.empty() && (!startsWith(page_.front().key, prefix_) || !startsWith(page_.back().key, prefix_)))
      throw StoreException("listing outside its prefix");
    if (!page_.empty()) last_ = page_.back().key;
    if (!page.truncated) {
      more_ = false;
    } else {
      // When the store names no place to go on, the last key seen serves. A place equal to the one
      // just used would fetch the same page again without end.
      std::optional<std::string> next = page.nextStartAfter ? page.nextStartAfter : last_;
      if (!next || next == startAfter_) throw StoreException("listing truncated without a way forward");
      startAfter_ = next;
    }
  }
  return true;
}

std::vector<std::string> mirrorPrefixOrder(ObjectStore& source) {
  std::vector<std::string> top;
  try {
    top = listAllPrefixes(source, "");
  } catch (const StoreException& error) {
    throw MirrorFailure(MirrorProblem::sourceListingBroken, error.toString());
  }
  static const std::set<std::string> kFixed = {"snapshots/", "ops/",    "devices/", "files/",
                                               "probe/",     "thumbs/", "links/",   "_mirror/"};
  // probe/, thumbs/, links/ and _mirror/ stand in kFixed but are not added here, which keeps them
  // out of the walk. Prefixes outside kFixed come from the source alone.
  std::vector<std::string> order = {"snapshots/", "ops/"};
  for (const auto& prefix : top)
    if (!kFixed.count(prefix) && std::find(order.begin(), order.end(), prefix) == order.end())
      order.push_back(prefix);
  order.push_back("devices/");
  order.push_back("files/");
  return order;
}

namespace {

// One store's cursor, its failures told as this side's problem.
class Side {
 public:
  Side(ObjectStore& store, const std::string& prefix, MirrorProblem problem)
      : cursor_(store, prefix), problem_(problem) {}

  const ObjectInfo* current() {
    try {
      return cursor_.current();
    } catch (const StoreException& error) {
      throw MirrorFailure(problem_, error.toString());
    }
  }
  // Only moves the index. The next page is fetched by the following current(), so listing errors
  // surface there, inside its try.
  void step() { cursor_.step(); }

 private:
  ListingCursor cursor_;
  MirrorProblem problem_;
};

struct Tally {
  int64_t& objects;
  int64_t& bytes;
  int64_t& fileObjects;
  std::map<std::string, int64_t>& tails;

  void add(const ObjectInfo& object, bool fileObject, bool tails) {
    ++objects;
    bytes += object.size;
    if (fileObject) ++fileObjects;
    if (tails) noteTail(this->tails, object.key);
  }
};

void walkPrefix(ObjectStore& source, ObjectStore& target, const std::string& prefix,
                const MirrorWalkOptions& options, MirrorWalk& walk) {
  // Each kind of key lives under one prefix: only there is it looked for.
  const bool files = prefix == "files/";
  const bool ops = prefix == "ops/";
  const bool keys = prefix == "keys/";
  const bool originals = files && options.isOriginalKey;
  Tally home{walk.sourceObjects, walk.sourceBytes, walk.sourceFileObjects, walk.sourceTails};
  Tally mirror{walk.targetObjects, walk.targetBytes, walk.targetFileObjects, walk.targetTails};
  Side from(source, prefix, MirrorProblem::sourceListingBroken);
  Side to(target, prefix, MirrorProblem::targetListingBroken);
  const ObjectInfo* s = from.current();
  const ObjectInfo* t = to.current();
  int64_t steps = 0;
  while (s || t) {
    // A side that has run out ranks above every key. With a and c in the source and b and c in the
    // target, cmp is negative for a, positive for b and zero for c.
    const int cmp = !s ? 1 : !t ? -1 : s->key.compare(t->key);
    // The lower key, both sides' when they hold the same: each key is judged once.
    const std::string& key = cmp <= 0 ? s->key : t->key;
    const bool left = (keys && (key == kWalkHomeMarkerKey || key == kWalkBundleKey)) ||
                      (originals && options.isOriginalKey(key));
    if (!left) {
      const bool fileObject = files && isMirrorFileObject(key);
      if (cmp <= 0) home.add(*s, fileObject, ops);
      if (cmp >= 0) mirror.add(*t, fileObject, ops);
      if (cmp < 0) {
        walk.jobs.push_back({*s, false});
      } else if (cmp > 0) {
        if (fileObject) walk.extras.insert(key);
      } else if (auto decision = decideBoth(*s, *t, options.etagsComparable);
                 decision == CopyDecision::replace) {
        walk.jobs.push_back({*s, true});
      } else if (decision == CopyDecision::conflict) {
        ++walk.conflicts;
      }
    }
    // From here on key must not be read: it refers into a page that current() may replace. The
    // verdict needed below is kept in left.
    if (cmp <= 0) {
      from.step();
      s = from.current();
    }
    if (cmp >= 0) {
      to.step();
      t = to.current();
    }
    // Left-out keys are no steps, and the count starts at zero for each prefix.
    if (!left && ++steps % 1000 == 0) {
      if (options.onListed) options.onListed(walk.sourceObjects);
      if (options.go && !options.go()) break;
    }
  }
  // Only the break above leaves a key pending, so a pending key means a stop.
  if (s || t) throw MirrorStopped();
}

}  // namespace

MirrorWalk walkStores(ObjectStore& source, ObjectStore& target, const MirrorWalkOptions& options) {
  MirrorWalk walk;
  for (const auto& prefix : mirrorPrefixOrder(source))
    walkPrefix(source, target, prefix, options, walk);
  return walk;
}

}  // namespace ombrel::storage
