/*
 * Works out a relative path for each file of a restore, without touching the disk. folderPaths
 * turns the collection tree into folder paths for the chosen scope; build rewrites id-keyed
 * memberships by position and hands over to buildByPosition, which picks each file's folders, then
 * names the files, then adds up the counts. File and collection names pass through the tidying
 * helpers and then uniqueName, which records lower-cased names in one TakenNames per folder. Order
 * decides names: what is placed first keeps its plain name and later ones get a number, so the
 * oldest-first sorts fix the result.
 */
#include "core_sync/src/oplog/restore_plan.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core_base/src/utf16.h"

namespace ombrel::sync {
namespace {

// Both limits count UTF-8 bytes, not characters.
constexpr size_t kMaxNameBytes = 200;
constexpr size_t kMaxExtensionBytes = 24;

// Characters that would be invisible in a name or disturb how it reads: control codes, surrogates,
// the soft hyphen, zero-width characters, direction marks and the byte order mark. They vanish,
// whereas reserved characters leave an underscore.
bool isDropped(UChar32 c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || c == 0xAD ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) ||
         c == 0xFEFF;
}

// Characters Windows forbids in file names. Both slashes are among them, so a tidied name is
// always a single path segment.
bool isReserved(UChar32 c) {
  switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

// Covers Unicode spaces as well as ASCII ones, so a name ending in a no-break space (0xA0) is
// trimmed too.
bool isSpace(UChar32 c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

std::vector<UChar32> codePoints(std::string_view text) {
  std::vector<UChar32> points;
  int32_t i = 0;
  int32_t length = static_cast<int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
    // U8_NEXT gives a negative value for malformed UTF-8; the replacement character keeps the bad
    // spot visible and the list free of negative values.
    points.push_back(c < 0 ? 0xFFFD : c);
  }
  return points;
}

void append(std::string& out, UChar32 c) {
  // Four bytes hold the longest UTF-8 sequence. A value that cannot be encoded sets the error flag
  // and adds nothing.
  char buffer[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buffer), n, 4, c, error);
  if (!error) out.append(buffer, static_cast<size_t>(n));
}

std::string fromPoints(const std::vector<UChar32>& points, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i)
    append(out, points[i]);
  return out;
}

std::string trimmed(const std::string& text, bool left, bool right) {
  auto points = codePoints(text);
  // The range from a to b is half open. Text made only of spaces ends with a equal to b and gives
  // an empty string.
  size_t a = 0;
  size_t b = points.size();
  while (left && a < b && isSpace(points[a]))
    ++a;
  while (right && b > a && isSpace(points[b - 1]))
    --b;
  return fromPoints(points, a, b);
}

// The result is a key for comparing names, never a name to show. The root locale keeps it the same
// under every user's language; Turkish rules, for one, would lower "I" differently.
std::string lower(const std::string& text) {
  // Plain ASCII lowers the same without ICU, and most names are plain ASCII.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out = text;
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// Also true for empty text, which the callers test for separately. A name such as ".." must not
// get through, because file systems read it as the parent folder.
bool onlyDots(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '.'; });
}

// UTF-16 order differs from byte order: characters beyond U+FFFF start with a surrogate and so
// sort before U+E000 to U+FFFF.
bool lessText(const std::string& a, const std::string& b) {
  return compareUtf16(a, b) < 0;
}

// Facts (files or collections) in the order they were made: creation stamp, then id.
// The first 16 bytes of a text as two numbers that order as the bytes do, zeros past its end.
std::pair<uint64_t, uint64_t> headOf(std::string_view text) {
  // The first byte goes to the highest bits, so comparing numbers compares text: "AB" gives
  // 0x4142000000000000 and 0.
  uint64_t part[2] = {0, 0};
  for (size_t i = 0; i < std::min<size_t>(text.size(), 16); ++i)
    part[i / 8] |= uint64_t(static_cast<unsigned char>(text[i])) << (56 - 8 * (i % 8));
  return {part[0], part[1]};
}

// Facts (files or collections) in the order they were made: creation stamp, then id. Each is sorted by the
// head of its stamp kept beside it, so most comparisons neither follow the pointer nor decode: where both
// heads are ASCII and differ, UTF-16 order is byte order.
template <class Facts>
void sortOldestFirst(std::vector<const Facts*>& list) {
  struct Keyed {
    std::pair<uint64_t, uint64_t> head;
    bool ascii;
    const Facts* facts;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(list.size());
  for (const Facts* f : list) {
    const auto head = headOf(f->createdHlc);
    // The mask tests the top bit of all 16 bytes at once; one set bit means a non-ASCII byte, and
    // this stamp then needs the full comparison.
    keyed.push_back({head, ((head.first | head.second) & 0x8080808080808080ULL) == 0, f});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.ascii && b.ascii && a.head != b.head) return a.head < b.head;
    // Reached when the heads are equal or one is not ASCII. The id settles equal stamps, so input
    // order matters only where both stamp and id are the same.
    if (a.facts->createdHlc != b.facts->createdHlc) return lessText(a.facts->createdHlc, b.facts->createdHlc);
    return lessText(a.facts->id, b.facts->id);
  });
  for (size_t i = 0; i < keyed.size(); ++i)
    list[i] = keyed[i].facts;
}

bool isFileArea(const std::string& kind) {
  return kind == "file_folder" || kind == "file_root";
}

}  // namespace

// Makes one path segment out of any text. The result may be empty, for example for "..." or
// blanks, and callers must then supply a fallback.
std::string tidyName(std::string_view text) {
  // Printable ASCII drops nothing and has only the plain space to trim: most names take this way.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    size_t a = 0;
    size_t b = text.size();
    while (a < b && text[a] == ' ')
      ++a;
    // Dots and spaces go in one loop because removing one may bare the other: "a. ." ends as "a".
    // Windows does not keep either at the end of a name.
    while (b > a && (text[b - 1] == '.' || text[b - 1] == ' '))
      --b;
    std::string out(text.substr(a, b - a));
    for (char& c : out)
      if (isReserved(static_cast<unsigned char>(c))) c = '_';
    return capNameBytes(out);
  }
  std::string out;
  for (UChar32 c : codePoints(text)) {
    if (isDropped(c)) continue;
    append(out, isReserved(c) ? UChar32('_') : c);
  }
  // Trimming has to follow the dropping, since a removed zero-width character may have hidden a
  // space at the edge.
  out = trimmed(out, true, true);
  while (!out.empty() && (out.back() == '.' || out.back() == ' '))
    out.pop_back();
  return capNameBytes(out);
}

// Shortens the stem and keeps the extension, so the file type survives: 250 letters plus ".jpg"
// become 196 letters plus ".jpg", 200 bytes in all.
std::string capNameBytes(const std::string& text) {
  if (text.size() <= kMaxNameBytes) return text;
  auto [stem, ext] = splitExtension(text);
  // A tail this long is hardly a file type, as in a sentence with a dot in it, so the whole text
  // is cut as a stem.
  if (ext.size() > kMaxExtensionBytes) {
    stem = text;
    ext.clear();
  }
  size_t budget = kMaxNameBytes - ext.size();
  std::string cut;
  // Adding whole code points keeps the cut from splitting a multi-byte character, so the result
  // may be a few bytes under the limit.
  for (UChar32 c : codePoints(stem)) {
    std::string one;
    append(one, c);
    if (cut.size() + one.size() > budget) break;
    cut += one;
  }
  // The cut may fall right after a space, which would otherwise be left before the extension or at
  // the end.
  return trimmed(cut, false, true) + ext;
}

// Each UTF-16 unit outside the kept set becomes one underscore, so a character beyond U+FFFF gives
// two, and a dot is replaced as well. The result is never empty.
std::string fallbackName(const std::string& text) {
  std::u16string units = toUtf16(text);
  std::string out;
  for (char16_t u : units) {
    bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == ' ' ||
                u == '_' || u == '-';
    out.push_back(keep ? static_cast<char>(u) : '_');
  }
  out = trimmed(out, true, true);
  if (out.empty()) return "_";
  return capNameBytes(out);
}

// The last dot decides: "a.tar.gz" splits into "a.tar" and ".gz", while ".profile" stays whole
// with an empty extension.
std::pair<std::string, std::string> splitExtension(const std::string& text) {
  auto i = text.rfind('.');
  if (i == std::string::npos || i < 1) return {text, ""};
  return {text.substr(0, i), text.substr(i)};
}

// Returns a name not yet in the set and records it there, comparing without regard to case. Three
// requests for "image.jpg" give "image.jpg", "image (2).jpg" and "image (3).jpg"; if "image
// (2).jpg" was already taken under its own name, the second request gets number 3.
std::string uniqueName(TakenNames& taken, const std::string& name) {
  std::string key = lower(name);
  if (taken.keys.insert(key).second) return name;
  auto [stem, ext] = splitExtension(name);
  // Numbers below this one were taken when last tried, and taken names stay taken.
  int& n = taken.nextNumber.try_emplace(std::move(key), 2).first->second;
  for (;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (taken.keys.insert(lower(candidate)).second) {
      // n refers to the stored counter, so this step carries over to the next request for the same
      // name.
      ++n;
      return candidate;
    }
  }
}

// Only the part after the last slash is used, so a stored "a/b.jpg" gives "b.jpg". An absent name,
// a trailing slash or a name that tidies to nothing falls back to the id.
std::string restoreFileName(const std::optional<std::string>& fileName, const std::string& id) {
  std::string_view path = fileName ? std::string_view(*fileName) : std::string_view();
  // Either slash ends a folder.
  auto slash = path.find_last_of("/\\");
  std::string name = tidyName(slash == std::string::npos ? path : path.substr(slash + 1));
  if (!name.empty() && !onlyDots(name)) return name;
  return fallbackName(id);
}

std::string folderName(const std::optional<std::string>& name, const std::string& fallback) {
  std::string tidy = name ? tidyName(*name) : std::string();
  if (!tidy.empty() && !onlyDots(tidy)) return tidy;
  return fallbackName(fallback);
}

// Counts UTF-16 units rather than bytes; a shorter id is returned whole.
std::string shortId(const std::string& id) {
  return utf16Length(id) > 8 ? utf16Prefix(id, 8) : id;
}

// Walks the tree from its top, parents before children, because a child's path is built on its
// parent's final, possibly numbered, name. Collections outside the scope get no entry, and
// buildByPosition relies on that to leave them out.
std::map<std::string, std::string> RestorePlan::folderPaths(
    const std::vector<RestoreCollectionFacts>& collections, const RestoreOptions& options) {
  std::map<std::string, const RestoreCollectionFacts*> byId;
  for (const auto& c : collections)
    byId[c.id] = &c;
  std::map<std::string, std::vector<const RestoreCollectionFacts*>> groups;
  std::vector<const RestoreCollectionFacts*> topLevel;
  for (const auto& c : collections) {
    const RestoreCollectionFacts* parent = nullptr;
    if (c.parentId)
      if (auto it = byId.find(*c.parentId); it != byId.end()) parent = it->second;
    // A child stays under its parent only if both belong to the plain-file area or both do not. A
    // missing parent or one from the other area puts it at the top level, so it is not lost.
    if (parent && isFileArea(parent->kind) == isFileArea(c.kind))
      groups[parent->id].push_back(&c);
    else
      topLevel.push_back(&c);
  }
  // Siblings are named in this order: of two albums called "Trip", the older stays "Trip" and the
  // newer becomes "Trip (2)".
  sortOldestFirst(topLevel);
  for (auto& [id, group] : groups)
    sortOldestFirst(group);

  std::map<std::string, TakenNames> taken;
  // Keys are lower case, as uniqueName compares them. An album named "Trash" thus becomes "Trash
  // (2)".
  taken[""].keys = {"files", "unsorted", "trash", "hidden"};
  std::map<std::string, std::string> paths;
  std::set<std::string> walked;
  auto walk = [&](auto& self, const RestoreCollectionFacts& c, const std::string& base) -> void {
    // A collection is walked once, which also ends the recursion if parent links form a loop.
    if (!walked.insert(c.id).second) return;
    std::string path = base;
    // A root adds no segment of its own: in a library restore its path is "Files" and its children
    // go directly beneath.
    if (c.kind != "file_root") {
      std::string name = uniqueName(taken[base], folderName(c.name, "Album " + shortId(c.id)));
      path = base.empty() ? name : base + "/" + name;
    }
    paths[c.id] = path;
    if (auto it = groups.find(c.id); it != groups.end())
      for (const auto* child : it->second)
        self(self, *child, path);
  };
  switch (options.scope) {
    case RestoreScope::library:
      for (const auto* c : topLevel)
        walk(walk, *c, isFileArea(c->kind) ? "Files" : "");
      break;
    case RestoreScope::album:
      // Without an album id, or with an unknown one, the map stays empty. Otherwise the album
      // itself becomes a folder at the top, with its subtree inside.
      if (options.albumId)
        if (auto it = byId.find(*options.albumId); it != byId.end()) walk(walk, *it->second, "");
      break;
    case RestoreScope::files:
      for (const auto* c : topLevel)
        if (isFileArea(c->kind)) walk(walk, *c, "Files");
      break;
  }
  return paths;
}

RestorePlan RestorePlan::build(const std::vector<RestoreFileFacts>& files,
                               const std::map<std::string, std::string>& folderPaths,
                               const std::map<std::string, std::vector<std::string>>& memberships,
                               const RestoreOptions& options) {
  RestoreMemberships byPosition;
  std::unordered_map<std::string_view, uint32_t> firstAt;
  // For ids a, b, a this gives 0, 1, 0, so repeated rows can be counted as one file. The keys are
  // views into files, which must not change meanwhile.
  for (uint32_t i = 0; i < files.size(); ++i)
    byPosition.firstOf.push_back(firstAt.try_emplace(files[i].id, i).first->second);
  std::unordered_map<std::string, uint32_t> collectionAt;
  byPosition.starts.reserve(files.size() + 1);
  // One running total follows each file, even a file in no collection: two memberships for the
  // first file and none for the second give 0, 2, 2.
  byPosition.starts.push_back(0);
  for (const auto& file : files) {
    if (auto it = memberships.find(file.id); it != memberships.end())
      for (const auto& collection : it->second) {
        auto [at, added] = collectionAt.try_emplace(collection, uint32_t(byPosition.collections.size()));
        if (added) byPosition.collections.push_back(collection);
        byPosition.members.push_back(at->second);
      }
    byPosition.starts.push_back(uint32_t(byPosition.members.size()));
  }
  return buildByPosition(files, folderPaths, byPosition, options);
}

// Works in stages: separate companions from main files, number the folders, choose folders for
// each main file, name the files folder by folder, then total. Pointers into files double as
// positions, so the vector must stay as it is throughout.
RestorePlan RestorePlan::buildByPosition(const std::vector<RestoreFileFacts>& files,
                                         const std::map<std::string, std::string>& folderPaths,
                                         const RestoreMemberships& memberships,
                                         const RestoreOptions& options) {
  // A pair's primary is the file with a pair id and no role.
  std::unordered_set<std::string_view> primaries;
  for (const auto& f : files)
    if (f.pairId && !f.pairRole) primaries.insert(*f.pairId);
  std::vector<const RestoreFileFacts*> mains;
  mains.reserve(files.size());
  std::unordered_map<std::string_view, std::vector<const RestoreFileFacts*>> companions;
  for (const auto& f : files) {
    // A companion is set aside to follow its primary into the same folders. If its primary is not
    // in the list, it is placed as a file of its own.
    if (f.pairRole && f.pairId && primaries.count(*f.pairId))
      companions[*f.pairId].push_back(&f);
    else
      mains.push_back(&f);
  }
  sortOldestFirst(mains);
  for (auto& [id, group] : companions)
    sortOldestFirst(group);

  // Folders by number, each path once: a file's folders are looked up and ordered as numbers.
  struct Folder {
    std::string path;
    TakenNames taken;
  };
  std::vector<Folder> folders;
  std::unordered_map<std::string, uint32_t> folderAt;
  // Callers get a number rather than a reference, because a later call may grow the vector and
  // move its elements.
  auto folderOf = [&](const std::string& path) {
    auto [at, added] = folderAt.try_emplace(path, uint32_t(folders.size()));
    if (added) folders.push_back({path, {}});
    return at->second;
  };
  // A file never takes the name of a folder beside it, nor of the top-level folders a restore may add later
  // (an album restored alone puts its files at the top, beside its "Trash").
  folders[folderOf("")].taken.keys = {"files", "unsorted", "trash", "hidden"};
  // Reserves each segment in its parent: "Trips/Rome" marks "trips" at the top and "rome" in
  // "Trips", so a file named "Rome" there becomes "Rome (2)". This must happen before any file is
  // named.
  for (const auto& [id, path] : folderPaths) {
    if (path.empty()) continue;
    size_t start = 0;
    uint32_t parent = folderOf("");
    while (true) {
      size_t slash = path.find('/', start);
      std::string segment =
          path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      folders[parent].taken.keys.insert(lower(segment));
      if (slash == std::string::npos) break;
      parent = folderOf(path.substr(0, slash));
      start = slash + 1;
    }
  }
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> collectionFolder;
  collectionFolder.reserve(memberships.collections.size());
  for (const auto& collection : memberships.collections) {
    auto path = folderPaths.find(collection);
    // Collections without a path are outside the restore; kNone makes the placement loop pass over
    // them.
    collectionFolder.push_back(path == folderPaths.end() ? kNone : folderOf(path->second));
  }
  // These have to be registered before the ranks are computed, since rank has one entry for each
  // folder known at that point.
  const uint32_t trashFolder = folderOf("Trash"), hiddenFolder = folderOf("Hidden"),
                 filesFolder = folderOf("Files"), unsortedFolder = folderOf("Unsorted");
  // A file in several folders goes to them in the order of their paths.
  std::vector<uint32_t> rank(folders.size());
  {
    std::vector<uint32_t> order(folders.size());
    for (uint32_t i = 0; i < order.size(); ++i)
      order[i] = i;
    // The byte comparison settles paths that compare equal as UTF-16, so different paths still
    // have a definite order.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      const int c = compareUtf16(folders[a].path, folders[b].path);
      return c != 0 ? c < 0 : folders[a].path < folders[b].path;
    });
    for (uint32_t i = 0; i < order.size(); ++i)
      rank[order[i]] = i;
  }

  // Where each file goes, in the order files are placed; the names are given after, folder by folder.
  struct Placement {
    const RestoreFileFacts* file;
    uint32_t folder;
  };
  RestorePlan plan;
  std::vector<Placement> placements;
  placements.reserve(files.size());
  std::set<std::pair<std::string_view, uint32_t>> companionPlaced;
  std::vector<uint32_t> targets;
  for (const auto* file : mains) {
    if ((file->trashed && !options.includeTrash) || (file->hidden && !options.includeHidden)) continue;
    targets.clear();
    // Mains are sorted, so the place in files, which the memberships go by, is recovered from the
    // pointer.
    const size_t position = static_cast<size_t>(file - files.data());
    if (position + 1 < memberships.starts.size())
      for (uint32_t k = memberships.starts[position]; k < memberships.starts[position + 1]; ++k)
        if (const uint32_t folder = collectionFolder[memberships.members[k]]; folder != kNone)
          targets.push_back(folder);
    std::sort(targets.begin(), targets.end(), [&](uint32_t a, uint32_t b) { return rank[a] < rank[b]; });
    // Two collections can share one folder, as roots do; equal numbers are adjacent after the
    // sort, and the file goes there once.
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    const bool inFolders = !targets.empty();
    bool plain = file->kind && *file->kind == "file";
    // A trashed or hidden file goes to a single folder instead of its albums, and Trash wins if it
    // is both. In an album restore it is taken only if it belongs to a restored folder; in a files
    // restore being a plain file is enough.
    if (file->trashed || file->hidden) {
      if (!inFolders && options.scope != RestoreScope::library &&
          !(options.scope == RestoreScope::files && plain))
        continue;
      targets.assign(1, file->trashed ? trashFolder : hiddenFolder);
    } else if (!inFolders) {
      // A narrower scope leaves out files that belong to none of its folders, except plain files
      // in a files restore, which go to "Files".
      if (options.scope == RestoreScope::album || (options.scope == RestoreScope::files && !plain)) continue;
      if (plain) {
        targets.push_back(filesFolder);
      } else {
        targets.push_back(unsortedFolder);
        ++plan.unsortedCount;
      }
    }
    for (const uint32_t target : targets) {
      placements.push_back({file, target});
      if (!file->pairId || file->pairRole) continue;
      auto group = companions.find(*file->pairId);
      if (group == companions.end()) continue;
      // Two primaries may share a pair id; the set keeps their companion from being placed twice
      // in one folder.
      for (const auto* companion : group->second)
        if (companionPlaced.insert({companion->id, target}).second) placements.push_back({companion, target});
    }
  }

  // A name depends only on the names placed before it in its folder: each folder's names are given in one
  // go, in the order of its placements, while its taken names are in the cache.
  std::vector<uint32_t> byFolder(placements.size());
  {
    // A counting sort that keeps placement order within a folder. For placements in folders 1, 0,
    // 1 the starts become 0 and 1, and byFolder reads 1, 0, 2.
    std::vector<uint32_t> next(folders.size() + 1, 0);
    for (const auto& p : placements)
      ++next[p.folder + 1];
    for (size_t f = 1; f < next.size(); ++f)
      next[f] += next[f - 1];
    for (uint32_t i = 0; i < placements.size(); ++i)
      byFolder[next[placements[i].folder]++] = i;
  }
  // Items are filled by placement index, so the plan keeps placement order although names are
  // given folder by folder.
  plan.items.resize(placements.size());
  for (const uint32_t i : byFolder) {
    const RestoreFileFacts& file = *placements[i].file;
    Folder& folder = folders[placements[i].folder];
    std::string name = uniqueName(folder.taken, restoreFileName(file.fileName, file.id));
    PlannedRestoreItem& item = plan.items[i];
    item.fileId = file.id;
    if (folder.path.empty()) {
      item.relativePath = std::move(name);
    } else {
      item.relativePath.reserve(folder.path.size() + 1 + name.size());
      item.relativePath.append(folder.path).append(1, '/').append(name);
    }
    item.bytes = file.sizeBytes;
  }

  std::vector<bool> placed(files.size());
  for (size_t i = 0; i < placements.size(); ++i) {
    const RestoreFileFacts& file = *placements[i].file;
    plan.totalBytes += file.sizeBytes;
    const size_t position = static_cast<size_t>(&file - files.data());
    // Rows with the same id share the flag of the first one; an empty firstOf means each position
    // stands for itself.
    const size_t first = memberships.firstOf.empty() ? position : memberships.firstOf[position];
    // The first placement counts as the file and later ones as copies: 5 bytes in two albums give
    // fileCount 1, copies 1, totalBytes 10 and copyBytes 5.
    if (placed[first]) {
      ++plan.copies;
      plan.copyBytes += file.sizeBytes;
    } else {
      placed[first] = true;
      ++plan.fileCount;
      if (!file.fileName) ++plan.unnamedCount;
    }
  }
  return plan;
}

// Keeps plan order, so the item kept is the file's first placement.
std::vector<PlannedRestoreItem> RestorePlan::uniqueItems(const RestorePlan& plan) {
  std::vector<PlannedRestoreItem> unique;
  std::set<std::string> seen;
  for (const auto& item : plan.items)
    if (seen.insert(item.fileId).second) unique.push_back(item);
  return unique;
}

}  // namespace ombrel::sync
