/*
 * Turns the opened zips or folders of a Google Photos takeout into one TakeoutLibrary of folders,
 * items and matched sidecars. readTakeoutParts opens each path and hands the archives to
 * libraryOf, which works in two passes. The first sorts entries into folders and indexes the JSON
 * files; the second drops edited copies, looks up sidecars, and titles and classifies the folders.
 * The second has to wait for the first, because a photo, its sidecar and its album metadata may
 * lie in different archives.
 */
#include "features/takeout/reader/takeout_reader.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "core_base/src/json.h"
#include "core_chats/src/archive/zip_archive.h"
#include "core_media/src/media_kind.h"
#include "core_media/src/text_util.h"
#include "features/upload/sidecar/sidecar.h"

namespace ombrel::takeout {

namespace {

namespace fs = std::filesystem;

// Empty segments are kept: "a//b" gives "a", "" and "b", so callers test for empty names
// themselves. The views point into `path`, which has to outlive them.
std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    parts.push_back(
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Code points of valid UTF-8 (the archives hand out names and text as such).
std::vector<UChar32> codePoints(std::string_view text) {
  std::vector<UChar32> out;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
    out.push_back(u.char32At(i));
  return out;
}

bool isAsciiDigit(UChar32 c) {
  return c >= '0' && c <= '9';
}

// A year from 1900 to 2099 as the whole of `text`.
bool isYearText(std::string_view text) {
  if (text.size() != 4 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  return text.starts_with("19") || text.starts_with("20");
}

// Names compared after case folding; the fixed names are folded once.
class FoldedNames {
 public:
  FoldedNames(std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
      folded_.push_back(foldCase(n));
  }
  bool holds(std::string_view name) const {
    const std::string f = foldCase(name);
    return std::find(folded_.begin(), folded_.end(), f) != folded_.end();
  }

 private:
  std::vector<std::string> folded_;
};

// "Summer 2019": 1 to 40 code points without digits, one white space, a year.
bool isNamedYear(std::string_view name) {
  if (name.size() < 6 || !isYearText(name.substr(name.size() - 4))) return false;
  std::vector<UChar32> head = codePoints(name.substr(0, name.size() - 4));
  // Any Unicode white space will do, such as a tab. Just the last one is taken off, so a second
  // one counts towards the 40.
  if (head.size() < 2 || !u_isUWhiteSpace(head.back())) return false;
  head.pop_back();
  return head.size() <= 40 && std::none_of(head.begin(), head.end(), isAsciiDigit);
}

// Position of the '(' of a trailing "(digits)", or npos. For "IMG_1(2)" i starts at 7, steps back
// over the digit to 6, finds '(' at 5 and returns 5. In "a()" i never moves, so there is no mark.
size_t duplicateMarkStart(std::string_view stem) {
  if (stem.size() < 3 || stem.back() != ')') return std::string_view::npos;
  size_t i = stem.size() - 1;
  while (i > 0 && stem[i - 1] >= '0' && stem[i - 1] <= '9')
    --i;
  if (i == stem.size() - 1 || i == 0 || stem[i - 1] != '(') return std::string_view::npos;
  return i - 1;
}

media::MediaKind kindOfName(std::string_view name) {
  return media::mediaKindOf(media::mimeTypeFor(std::nullopt, name));
}

struct PlacedMedia {
  std::string name;
  EntryRef ref;
  int64_t size = 0;
  bool isVideo = false;
};

struct PlacedFolder {
  std::vector<PlacedMedia> media;
  std::optional<EntryRef> metadata;
};

}  // namespace

int64_t TakeoutFolder::size() const {
  // The sum is kept after the first call, so `items` must be complete by then: an item added later
  // would not be counted. videos() keeps its count the same way.
  if (!size_) {
    int64_t total = 0;
    for (const TakeoutItem& item : items)
      total += item.size;
    size_ = total;
  }
  return *size_;
}

int TakeoutFolder::videos() const {
  if (!videos_)
    videos_ = static_cast<int>(
        std::count_if(items.begin(), items.end(), [](const TakeoutItem& i) { return i.isVideo; }));
  return *videos_;
}

std::string foldCase(std::string_view text) {
  // ASCII folds to its lower case: most names are ASCII, and ICU is not needed for them.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
  }
  // Folding may change the length, as "ß" becomes "ss". ASCII letters fold to the same lower case
  // as in the branch above, so results of both can be compared.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  std::string out;
  u.foldCase().toUTF8String(out);
  return out;
}

bool isPhotosRootName(std::string_view name) {
  // Every root name starts with "google " or "zdjęcia" and is at least 11 bytes: most segments fail here.
  if (name.size() < 11 || ((name[0] | 0x20) != 'g' && (name[0] | 0x20) != 'z')) return false;
  static const FoldedNames roots{"google photos",      "google fotos",  "google foto",
                                 "google φωτογραφίες", "google フォト", "zdjęcia google"};
  return roots.holds(name);
}

bool isTrashFolderName(std::string_view name) {
  static const FoldedNames trash{"trash",   "bin",        "papierkorb", "corbeille", "papelera",
                                 "cestino", "prullenbak", "lixeira",    "lixo"};
  return trash.holds(name);
}

bool isYearFolderName(std::string_view name) {
  // In "Photos from 2019", 16 bytes long, the year starts at 12, the space is at 11 and the phrase
  // is the 11 bytes before it. The size test also keeps the index size - 5 in range.
  if (name.size() < 6 || !isYearText(name.substr(name.size() - 4)) || name[name.size() - 5] != ' ')
    return false;
  static const FoldedNames phrases{"photos from", "fotos von", "fotos de",   "photos de",
                                   "foto del",    "foto dal",  "foto's uit", "fotos do",
                                   "zdjęcia z",   "fotky z",   "фото за"};
  return phrases.holds(name.substr(0, name.size() - 5));
}

TakeoutFolderKind folderKindOf(std::string_view name, bool hasTitle) {
  // The order decides: trash wins whatever the title, and a known year phrase stays a year even
  // with one. The looser "Summer 2019" pattern counts just when no title was read.
  if (isTrashFolderName(name)) return TakeoutFolderKind::trash;
  if (isYearFolderName(name) || (!hasTitle && isNamedYear(name))) return TakeoutFolderKind::year;
  return TakeoutFolderKind::album;
}

std::optional<std::string> originalOfEdited(std::string_view name) {
  size_t dot = name.rfind('.');
  // A dot at the very start begins no extension, so ".hidden-edited" is all stem.
  std::string_view ext = dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
  std::string_view stem = name.substr(0, name.size() - ext.size());
  std::string_view dup;
  // The mark stands behind the suffix, so it is set aside first and put back later:
  // "IMG_1-edited(2).jpg" splits into "IMG_1-edited", "(2)" and ".jpg" and is joined again as
  // "IMG_1(2).jpg".
  if (size_t mark = duplicateMarkStart(stem); mark != std::string_view::npos) {
    dup = stem.substr(mark);
    stem = stem.substr(0, mark);
  }
  static constexpr std::array<std::string_view, 9> kEdited = {"-edited",     "-bearbeitet", "-modifié",
                                                              "-modificato", "-editado",    "-bewerkt",
                                                              "-redigerad",  "-upravené",   "-編集済み"};
  for (std::string_view suffix : kEdited) {
    // Something of the stem must be left, so "-edited.jpg" has no original. At most one suffix
    // goes, and letter case has to match.
    if (stem.size() > suffix.size() && stem.ends_with(suffix)) {
      stem.remove_suffix(suffix.size());
      break;
    }
  }
  std::string original = std::string(stem) + std::string(dup) + std::string(ext);
  if (original == name) return std::nullopt;
  return original;
}

std::optional<std::string> albumTitle(const std::vector<std::shared_ptr<chats::ExportArchive>>& archives,
                                      const EntryRef& ref) {
  if (ref.archive < 0 || ref.archive >= static_cast<int>(archives.size())) return std::nullopt;
  std::string text;
  try {
    text = chats::readText(*archives[size_t(ref.archive)], ref.entry, kMaxTakeoutJson);
  } catch (const chats::ChatFormatError&) {
    return std::nullopt;
  } catch (const chats::ChatFileError&) {
    return std::nullopt;
  }
  std::optional<Json> json = parseJson(text, JsonLimits{size_t(kMaxTakeoutJson), 64});
  if (!json) return std::nullopt;
  std::optional<std::string> title = jsonText(*json, "title");
  if (!title) return std::nullopt;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(*title);
  u.trim();
  if (u.isEmpty()) return std::nullopt;
  // The limit counts code points but truncate takes a UTF-16 index; moveIndex32 converts, so a
  // character made of two units is not cut in half.
  if (u.countChar32() > int32_t(kMaxAlbumTitle)) u.truncate(u.moveIndex32(0, int32_t(kMaxAlbumTitle)));
  std::string out;
  u.toUTF8String(out);
  return out;
}

TakeoutLibrary libraryOf(std::vector<std::shared_ptr<chats::ExportArchive>> archives) {
  TakeoutLibrary library;
  library.archives = std::move(archives);

  std::vector<std::string> order;
  std::unordered_map<std::string, PlacedFolder> placed;
  // Keyed by "folder/file" without archive or root, so a sidecar in one part is found for a photo
  // in another. The first file met under a key stays.
  std::unordered_map<std::string, EntryRef> exactJson;
  // The exact keys in the order met; the folded map is made from them only when an exact lookup misses.
  std::vector<const std::pair<const std::string, EntryRef>*> jsonOrder;
  std::unordered_map<std::string, const EntryRef*> foldedJson;
  bool folded = false;
  std::string lastFolder;
  // Points into `placed`: an unordered_map keeps its elements in place when it grows, so later
  // insertions do no harm. `jsonOrder` and `foldedJson` rely on the same for `exactJson`.
  std::pair<const std::string, PlacedFolder>* lastSlot = nullptr;
  size_t entries = 0;
  for (const auto& archive : library.archives)
    entries += archive->paths().size();
  exactJson.reserve(entries / 2 + 1);
  bool anyMedia = false;

  for (size_t i = 0; i < library.archives.size(); ++i) {
    const chats::ExportArchive& archive = *library.archives[i];
    const bool archiveIsRoot = isPhotosRootName(archive.name());
    for (const std::string& path : archive.paths()) {
      std::vector<std::string_view> parts = splitPath(path);
      std::string_view folder, file;
      auto root =
          std::find_if(parts.begin(), parts.end(), [](std::string_view p) { return isPhotosRootName(p); });
      // Exactly a folder and a file must follow the first root segment: "Takeout/Google
      // Photos/Trip/a.jpg" gives "Trip" and "a.jpg". Anything nested deeper is left out.
      if (root != parts.end() && parts.end() - root == 3) {
        folder = root[1];
        file = root[2];
      } else if (archiveIsRoot && parts.size() == 2) {
        // The opened folder is the root itself, so paths start below it, as "Trip/a.jpg" does.
        // "Google Fotos/c.jpg" also ends up here: its first part matches a root name, but one part
        // follows it instead of two.
        folder = parts[0];
        file = parts[1];
      } else {
        continue;
      }
      if (folder.empty() || file.empty()) continue;
      EntryRef ref{static_cast<int>(i), path};
      // Entries of one folder mostly come together: the last folder's slot is kept at hand.
      if (!lastSlot || lastFolder != folder) {
        lastFolder.assign(folder);
        auto [at, fresh] = placed.try_emplace(lastFolder);
        // `order` keeps the folders as first met, which the hash map would not; the stable sort at
        // the end relies on it for equal titles.
        if (fresh) order.push_back(lastFolder);
        lastSlot = &*at;
      }
      const std::string& folderName = lastSlot->first;
      auto* slot = lastSlot;
      const std::string lowerFile = media::asciiLower(file);
      if (lowerFile.ends_with(".json")) {
        std::string key = folderName + "/" + std::string(file);
        if (auto [at, added] = exactJson.try_emplace(std::move(key), ref); added) jsonOrder.push_back(&*at);
        std::string_view stem = file.substr(0, file.size() - 5);
        static const FoldedNames metadataNames{"metadata", "metadaten", "métadonnées", "metadatos",
                                               "metadati", "metadane",  "metadados"};
        // Unlike in the sidecar index, the last metadata file met wins when several parts hold
        // one.
        if (metadataNames.holds(stem)) slot->second.metadata = ref;
      } else if (const media::MediaKind kind = kindOfName(file); kind == media::MediaKind::image ||
                                                                 kind == media::MediaKind::video ||
                                                                 kind == media::MediaKind::raw) {
        slot->second.media.push_back(
            PlacedMedia{std::string(file), ref, archive.sizeOf(path), kind == media::MediaKind::video});
        anyMedia = true;
      }
    }
  }
  if (!anyMedia) throw TakeoutProblem(std::string(kNoPhotos));

  for (const std::string& name : order) {
    const PlacedFolder& source = placed[name];
    // Names from every archive, edited copies included, so an original is found whichever part
    // holds it.
    std::unordered_map<std::string, int> names;
    for (const PlacedMedia& m : source.media)
      ++names[m.name];
    TakeoutFolder folder;
    folder.name = name;
    for (const PlacedMedia& m : source.media) {
      // A copy is dropped only beside its original. That never empties a folder: an original's
      // name is shorter than its copy's, so the shortest name always stays.
      if (std::optional<std::string> original = originalOfEdited(m.name);
          original && names.contains(*original)) {
        ++library.editedSkipped;
        continue;
      }
      TakeoutItem item{m.ref, m.name, m.size, m.isVideo, std::nullopt};
      visitTakeoutSidecars(name + "/" + m.name, [&](const std::string& candidate) {
        // For each candidate the exact spelling is tried before the folded one. True reports a
        // hit, false that this candidate matched nothing.
        if (auto hit = exactJson.find(candidate); hit != exactJson.end()) {
          item.sidecar = hit->second;
          return true;
        }
        // Built once, at the first exact miss, and then shared by all later items and folders;
        // `exactJson` is complete by now. Going through `jsonOrder` makes the first file met win
        // among those that differ only in case.
        if (!folded) {
          folded = true;
          foldedJson.reserve(jsonOrder.size());
          for (const auto* json : jsonOrder)
            foldedJson.try_emplace(foldCase(json->first), &json->second);
        }
        if (auto hit = foldedJson.find(foldCase(candidate)); hit != foldedJson.end()) {
          item.sidecar = *hit->second;
          return true;
        }
        return false;
      });
      folder.items.push_back(std::move(item));
    }
    // A folder that held just JSON ends here, which keeps `items` from ever being empty in a
    // library.
    if (folder.items.empty()) continue;
    std::optional<std::string> title =
        source.metadata ? albumTitle(library.archives, *source.metadata) : std::nullopt;
    folder.title = title.value_or(name);
    folder.kind = folderKindOf(name, title.has_value());
    library.folders.push_back(std::move(folder));
  }

  std::stable_sort(library.folders.begin(), library.folders.end(),
                   [](const TakeoutFolder& a, const TakeoutFolder& b) {
                     // The enum order puts years first and trash last. Years run downwards by
                     // name, so "Photos from 2021" precedes "Photos from 2019"; the others run
                     // upwards by folded title.
                     if (a.kind != b.kind) return a.kind < b.kind;
                     if (a.kind == TakeoutFolderKind::year) return a.name > b.name;
                     return foldCase(a.title) < foldCase(b.title);
                   });
  return library;
}

TakeoutLibrary readTakeoutParts(const std::vector<std::string>& paths,
                                const std::function<void(int, int)>& onProgress) {
  const int total = static_cast<int>(paths.size());
  if (onProgress) onProgress(0, total);
  std::vector<std::shared_ptr<chats::ExportArchive>> archives;
  for (const std::string& path : paths) {
    try {
      std::error_code error;
      // With an error_code a missing path does not throw here but counts as no directory, so it
      // goes on to ZipArchive::open and fails there.
      if (fs::is_directory(path, error))
        archives.push_back(chats::FolderArchive::open(path));
      else
        archives.push_back(chats::ZipArchive::open(path));
    } catch (const chats::ChatFileError&) {
      throw TakeoutProblem(std::string(kCouldNotOpen));
    } catch (const fs::filesystem_error&) {
      throw TakeoutProblem(std::string(kCouldNotOpen));
    } catch (const chats::ChatFormatError&) {
      throw TakeoutProblem(std::string(kNotAZip));
    }
    if (onProgress) onProgress(static_cast<int>(archives.size()), total);
  }
  // The archives keep the order of `paths`, which EntryRef::archive indexes. The last progress
  // report has come by now, so the indexing itself goes unreported.
  return libraryOf(std::move(archives));
}

}  // namespace ombrel::takeout
