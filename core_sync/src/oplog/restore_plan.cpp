#include "core_sync/src/oplog/restore_plan.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <set>

#include "core_base/src/utf16.h"

namespace ombrel::sync {
namespace {

constexpr size_t kMaxNameBytes = 200;
constexpr size_t kMaxExtensionBytes = 24;

bool isDropped(UChar32 c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || c == 0xAD ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) ||
         c == 0xFEFF;
}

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

bool isSpace(UChar32 c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

std::vector<UChar32> codePoints(const std::string& text) {
  std::vector<UChar32> points;
  int32_t i = 0;
  int32_t length = static_cast<int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
    points.push_back(c < 0 ? 0xFFFD : c);
  }
  return points;
}

void append(std::string& out, UChar32 c) {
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
  size_t a = 0;
  size_t b = points.size();
  while (left && a < b && isSpace(points[a]))
    ++a;
  while (right && b > a && isSpace(points[b - 1]))
    --b;
  return fromPoints(points, a, b);
}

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

bool onlyDots(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '.'; });
}

bool lessText(const std::string& a, const std::string& b) {
  return compareUtf16(a, b) < 0;
}

// Facts (files or collections) in the order they were made: creation stamp, then id.
template <class Facts>
void sortOldestFirst(std::vector<const Facts*>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Facts* a, const Facts* b) {
    if (a->createdHlc != b->createdHlc) return lessText(a->createdHlc, b->createdHlc);
    return lessText(a->id, b->id);
  });
}

bool isFileArea(const std::string& kind) {
  return kind == "file_folder" || kind == "file_root";
}

}  // namespace

std::string tidyName(const std::string& text) {
  std::string out;
  for (UChar32 c : codePoints(text)) {
    if (isDropped(c)) continue;
    append(out, isReserved(c) ? UChar32('_') : c);
  }
  out = trimmed(out, true, true);
  while (!out.empty() && (out.back() == '.' || out.back() == ' '))
    out.pop_back();
  return capNameBytes(out);
}

std::string capNameBytes(const std::string& text) {
  if (text.size() <= kMaxNameBytes) return text;
  auto [stem, ext] = splitExtension(text);
  if (ext.size() > kMaxExtensionBytes) {
    stem = text;
    ext.clear();
  }
  size_t budget = kMaxNameBytes - ext.size();
  std::string cut;
  for (UChar32 c : codePoints(stem)) {
    std::string one;
    append(one, c);
    if (cut.size() + one.size() > budget) break;
    cut += one;
  }
  return trimmed(cut, false, true) + ext;
}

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

std::pair<std::string, std::string> splitExtension(const std::string& text) {
  auto i = text.rfind('.');
  if (i == std::string::npos || i < 1) return {text, ""};
  return {text.substr(0, i), text.substr(i)};
}

std::string uniqueName(TakenNames& taken, const std::string& name) {
  std::string key = lower(name);
  if (taken.keys.insert(key).second) return name;
  auto [stem, ext] = splitExtension(name);
  // Numbers below this one were taken when last tried, and taken names stay taken.
  int& n = taken.nextNumber.try_emplace(std::move(key), 2).first->second;
  for (;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (taken.keys.insert(lower(candidate)).second) {
      ++n;
      return candidate;
    }
  }
}

std::string restoreFileName(const std::optional<std::string>& fileName, const std::string& id) {
  std::string path = fileName.value_or("");
  std::replace(path.begin(), path.end(), '\\', '/');
  auto slash = path.rfind('/');
  std::string name = tidyName(slash == std::string::npos ? path : path.substr(slash + 1));
  if (!name.empty() && !onlyDots(name)) return name;
  return fallbackName(id);
}

std::string folderName(const std::optional<std::string>& name, const std::string& fallback) {
  std::string tidy = name ? tidyName(*name) : std::string();
  if (!tidy.empty() && !onlyDots(tidy)) return tidy;
  return fallbackName(fallback);
}

std::string shortId(const std::string& id) {
  return utf16Length(id) > 8 ? utf16Prefix(id, 8) : id;
}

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
    if (parent && isFileArea(parent->kind) == isFileArea(c.kind))
      groups[parent->id].push_back(&c);
    else
      topLevel.push_back(&c);
  }
  sortOldestFirst(topLevel);
  for (auto& [id, group] : groups)
    sortOldestFirst(group);

  std::map<std::string, TakenNames> taken;
  taken[""].keys = {"files", "unsorted", "trash", "hidden"};
  std::map<std::string, std::string> paths;
  std::set<std::string> walked;
  auto walk = [&](auto& self, const RestoreCollectionFacts& c, const std::string& base) -> void {
    if (!walked.insert(c.id).second) return;
    std::string path = base;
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
  std::set<std::string> primaries;
  for (const auto& f : files)
    if (f.pairId && !f.pairRole) primaries.insert(*f.pairId);
  std::vector<const RestoreFileFacts*> mains;
  std::map<std::string, std::vector<const RestoreFileFacts*>> companions;
  for (const auto& f : files) {
    if (f.pairRole && f.pairId && primaries.count(*f.pairId))
      companions[*f.pairId].push_back(&f);
    else
      mains.push_back(&f);
  }
  sortOldestFirst(mains);
  for (auto& [id, group] : companions)
    sortOldestFirst(group);

  // A file never takes the name of a folder beside it, nor of the top-level folders a restore may add later
  // (an album restored alone puts its files at the top, beside its "Trash").
  std::map<std::string, TakenNames> taken;
  taken[""].keys = {"files", "unsorted", "trash", "hidden"};
  for (const auto& [id, path] : folderPaths) {
    if (path.empty()) continue;
    std::string parent;
    size_t start = 0;
    while (true) {
      size_t slash = path.find('/', start);
      std::string segment =
          path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      taken[parent].keys.insert(lower(segment));
      if (slash == std::string::npos) break;
      parent = path.substr(0, slash);
      start = slash + 1;
    }
  }

  RestorePlan plan;
  std::set<std::string> placed;
  std::set<std::pair<std::string, std::string>> companionPlaced;
  auto place = [&](const RestoreFileFacts& file, const std::string& folder) {
    std::string name = uniqueName(taken[folder], restoreFileName(file.fileName, file.id));
    plan.items.push_back({file.id, folder.empty() ? name : folder + "/" + name, file.sizeBytes});
    plan.totalBytes += file.sizeBytes;
    if (!placed.insert(file.id).second) {
      ++plan.copies;
      plan.copyBytes += file.sizeBytes;
    } else if (!file.fileName) {
      ++plan.unnamedCount;
    }
  };

  for (const auto* file : mains) {
    if ((file->trashed && !options.includeTrash) || (file->hidden && !options.includeHidden)) continue;
    std::set<std::string> folderSet;
    if (auto it = memberships.find(file->id); it != memberships.end())
      for (const auto& collection : it->second)
        if (auto path = folderPaths.find(collection); path != folderPaths.end())
          folderSet.insert(path->second);
    bool plain = file->kind && *file->kind == "file";
    std::vector<std::string> targets;
    if (file->trashed || file->hidden) {
      if (!folderSet.empty() || options.scope == RestoreScope::library ||
          (options.scope == RestoreScope::files && plain))
        targets.push_back(file->trashed ? "Trash" : "Hidden");
      else
        continue;
    } else if (folderSet.empty()) {
      if (options.scope == RestoreScope::album || (options.scope == RestoreScope::files && !plain)) continue;
      if (plain) {
        targets.push_back("Files");
      } else {
        targets.push_back("Unsorted");
        ++plan.unsortedCount;
      }
    } else {
      targets.assign(folderSet.begin(), folderSet.end());
      std::stable_sort(targets.begin(), targets.end(), lessText);
    }
    for (const auto& target : targets) {
      place(*file, target);
      if (!file->pairId || file->pairRole) continue;
      auto group = companions.find(*file->pairId);
      if (group == companions.end()) continue;
      for (const auto* companion : group->second)
        if (companionPlaced.insert({companion->id, target}).second) place(*companion, target);
    }
  }
  plan.fileCount = static_cast<int64_t>(placed.size());
  return plan;
}

std::vector<PlannedRestoreItem> RestorePlan::uniqueItems(const RestorePlan& plan) {
  std::vector<PlannedRestoreItem> unique;
  std::set<std::string> seen;
  for (const auto& item : plan.items)
    if (seen.insert(item.fileId).second) unique.push_back(item);
  return unique;
}

}  // namespace ombrel::sync
