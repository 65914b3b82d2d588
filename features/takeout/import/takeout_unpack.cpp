/*
 * Holds the blocking and the purely computed steps of an import. The plan turns ticked folders
 * into two parallel lists, requests and album keys, and unpacking answers with one result per
 * request in the same order, so callers can match all three by index. Unpacking either writes each
 * item into its own numbered folder under a cleaned name or points at the file where it lies. Once
 * the files' own dates are known, a last step decides which of them take Google's time.
 */
#include "features/takeout/import/takeout_unpack.h"

#include <unicode/utf8.h>

#include <cerrno>
#include <limits>

#include "core/ui/count_format.h"
#include "core_media/src/text_util.h"
#include "features/upload/sidecar/sidecar.h"

namespace ombrel::takeout {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxNameChars = 200;
constexpr size_t kMaxNameBytes = 255;  // a Linux file name

// Takes whole code points, so the multi-byte marks are compared as single values. A negative
// value, which ICU gives for ill-formed bytes, would also fall under c < 32.
bool isUnsafeCodePoint(UChar32 c) {
  return c == '/' || c == '\\' || c == ':' || c < 32 || c == 127 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// A name of dots alone becomes empty, so neither "." nor ".." can come out of it; callers put
// "file" in its place.
std::string stripLeadingDots(std::string name) {
  size_t dots = name.find_first_not_of('.');
  name.erase(0, dots == std::string::npos ? name.size() : dots);
  return name;
}

[[noreturn]] void throwUnpackProblem(int error) {
  throw TakeoutProblem(std::string(error == ENOSPC ? kDiskFull : kNotUnpacked));
}

// Free bytes on the volume that will hold `path`, from its nearest existing folder; none when unknown.
std::optional<int64_t> freeBytesFor(fs::path path) {
  std::error_code error;
  // The run folder does not exist yet when space is checked, so this climbs to the nearest parent
  // that does. The root is its own parent, which ends the climb there.
  while (!path.empty() && !fs::exists(path, error)) {
    if (path == path.parent_path()) break;
    path = path.parent_path();
  }
  fs::space_info space = fs::space(path, error);
  if (error) return std::nullopt;
  // Clamped before the cast, since a larger unsigned value would turn into a wrong signed one.
  return static_cast<int64_t>(
      std::min<uintmax_t>(space.available, uintmax_t(std::numeric_limits<int64_t>::max())));
}

}  // namespace

std::string safeEntryName(std::string_view raw) {
  // Done first because the U8 macros below step by lead byte and rely on well-formed text.
  const std::string valid = media::sanitizeUtf8(raw);
  std::vector<std::string> chars;  // one code point each
  int32_t i = 0;
  const int32_t length = static_cast<int32_t>(valid.size());
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(valid.data(), i, length, c);
    chars.push_back(isUnsafeCodePoint(c) ? std::string("_") : valid.substr(size_t(start), size_t(i - start)));
  }
  std::string name;
  for (const std::string& c : chars)
    name += c;
  name = stripLeadingDots(std::move(name));
  if (name.empty()) return "file";

  // Cut from the front, whole characters, so the extension stays.
  size_t first = 0;
  size_t bytes = name.size();
  size_t count = 0;
  for (size_t at = 0; at < name.size(); ++count)
    at += U8_COUNT_TRAIL_BYTES(static_cast<uint8_t>(name[at])) + 1;
  size_t at = 0;
  // Both limits have to hold. 200 three-byte characters plus ".jpg" are 204 characters and 604
  // bytes; dropping 117 from the front leaves 87 characters and 253 bytes.
  while (count > kMaxNameChars || bytes > kMaxNameBytes) {
    size_t width = U8_COUNT_TRAIL_BYTES(static_cast<uint8_t>(name[at])) + 1;
    at += width;
    bytes -= width;
    --count;
    first = at;
  }
  // The cut can bring a dot to the front: "a." followed by 199 letters loses its "a", and the dot
  // must then go as well.
  name = stripLeadingDots(name.substr(first));
  return name.empty() ? "file" : name;
}

TakeoutPlan planTakeoutImport(const TakeoutLibrary& library, const std::vector<size_t>& chosen) {
  TakeoutPlan plan;
  plan.albums.push_back(folder_import::SourcedAlbum{std::string(kRootAlbumKey), std::string(kRootAlbumName),
                                                    std::nullopt, "source"});
  std::vector<const TakeoutFolder*> albums;
  for (size_t index : chosen) {
    // An index past the end is passed over, not treated as an error.
    if (index >= library.folders.size()) continue;
    const TakeoutFolder& folder = library.folders[index];
    std::string key(kRootAlbumKey);
    // Folders of other kinds, such as the years, keep the root key, so their items go straight
    // into the root album.
    if (folder.kind == TakeoutFolderKind::album) {
      key = std::string(kAlbumKeyPrefix) + folder.name;
      plan.albums.push_back(
          folder_import::SourcedAlbum{key, folder.title, std::string(kRootAlbumKey), "album"});
      albums.push_back(&folder);
    }
    for (const TakeoutItem& item : folder.items) {
      // These two lists must grow together, as k in one stands for k in the other.
      plan.requests.push_back(UnpackRequest{item.name, item.ref, item.sidecar});
      plan.albumKeys.push_back(key);
    }
  }
  // Looks at the library's whole archive list, not just those behind the ticked folders. One zip
  // among folder exports makes the run copy everything.
  for (const auto& archive : library.archives)
    plan.copyAll = plan.copyAll || !dynamic_cast<const chats::FolderArchive*>(archive.get());
  if (albums.empty())
    plan.importName = kRootAlbumName;
  else if (albums.size() == 1)
    plan.importName = std::string(kRootAlbumName) + ": " + albums.front()->title;
  else
    plan.importName = std::string(kRootAlbumName) + ": " + std::to_string(albums.size()) + " albums";
  return plan;
}

std::string takeoutActivity(bool copyAll, std::optional<std::pair<int64_t, int64_t>> count) {
  std::string text = std::string(copyAll ? "Unpacking" : "Reading") + " Google Photos";
  if (count) text += ", " + formatCount(count->first) + " of " + formatCount(count->second);
  return text;
}

std::optional<int64_t> sidecarTakenMs(const chats::ExportArchive& archive, const std::string& entry) {
  // An unreadable or malformed sidecar costs the item its Google time, not its import.
  try {
    return SidecarData::parse(chats::readText(archive, entry, kMaxTakeoutJson)).takenMs;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<UnpackResult> unpackTakeout(const std::vector<std::shared_ptr<chats::ExportArchive>>& archives,
                                        const std::vector<UnpackRequest>& requests, bool copyAll,
                                        const std::function<void(int64_t)>& onCount,
                                        const std::atomic<bool>& stopped, const fs::path& runDir) {
  const int64_t n = static_cast<int64_t>(requests.size());
  if (copyAll) {
    int64_t declared = 0;
    for (const UnpackRequest& r : requests) {
      if (r.ref.archive < 0 || size_t(r.ref.archive) >= archives.size()) continue;
      const int64_t size = std::max<int64_t>(0, archives[size_t(r.ref.archive)]->sizeOf(r.ref.entry));
      // Compares with the room left before adding, so huge declared sizes stop at the maximum
      // where a plain sum would overflow.
      declared = size > std::numeric_limits<int64_t>::max() - declared ? std::numeric_limits<int64_t>::max()
                                                                       : declared + size;
    }
    // Refuses before anything is written. If the free space is unknown the run goes ahead, and a
    // disk that fills up is still reported by the errors below.
    if (std::optional<int64_t> free = freeBytesFor(runDir); free && declared > *free)
      throwUnpackProblem(ENOSPC);
  }

  std::vector<UnpackResult> results;
  results.reserve(requests.size());
  // For 1,200 items the step is 13, which gives 93 reports, the last one included; below 100 items
  // each one is reported.
  const int64_t step = n / 100 + 1;
  int64_t sinceCount = 0;
  for (int64_t k = 0; k < n; ++k) {
    if (stopped.load()) throw TakeoutStopped();
    const UnpackRequest& request = requests[size_t(k)];
    UnpackResult result;
    if (request.ref.archive >= 0 && size_t(request.ref.archive) < archives.size()) {
      const chats::ExportArchive& archive = *archives[size_t(request.ref.archive)];
      if (!copyAll) {
        result.path = archive.localPath(request.ref.entry);
      } else {
        // A folder per index keeps equal names from different albums or archives from overwriting
        // each other.
        const fs::path slot = runDir / std::to_string(k);
        std::error_code error;
        fs::create_directories(slot, error);
        if (error) throwUnpackProblem(error.value());
        const std::string file = (slot / safeEntryName(request.name)).string();
        // A format error leaves `path` empty and the loop goes on; a file error ends the run,
        // because the following items would probably meet it too.
        try {
          chats::extractTo(archive, request.ref.entry, file,
                           std::max<int64_t>(0, archive.sizeOf(request.ref.entry)));
          result.path = file;
        } catch (const chats::ChatFormatError&) {
          // A damaged entry, or one longer than its directory says: that item only is left out.
        } catch (const chats::ChatFileError& failure) {
          throwUnpackProblem(failure.error());
        }
      }
      // The sidecar carries its own archive index, as it can sit in another part of the export
      // than its photo. Items without a file skip the read.
      if (result.path && request.sidecar && size_t(request.sidecar->archive) < archives.size() &&
          request.sidecar->archive >= 0)
        result.takenMs = sidecarTakenMs(*archives[size_t(request.sidecar->archive)], request.sidecar->entry);
    }
    // Pushed for skipped items too, or later results would be matched with the wrong album.
    results.push_back(std::move(result));
    if (++sinceCount >= step || k + 1 == n) {
      sinceCount = 0;
      if (onCount) onCount(k + 1);
    }
  }
  return results;
}

std::optional<StagedCapture> takeoutCaptureFor(int64_t takenMs, const std::optional<media::SharedItem>& own) {
  // Times from EXIF, video data or the file name count as strong. Any other source, such as the
  // file's modification time, is overridden even when it equals Google's.
  const bool strong = own && (own->captureSource == media::CaptureSource::exif ||
                              own->captureSource == media::CaptureSource::video ||
                              own->captureSource == media::CaptureSource::filename);
  if (strong && std::abs(own->captureMs - takenMs) <= kCaptureSlackMs) return std::nullopt;
  // The time is Google's in both cases, but a strong source keeps its own label, so a corrected
  // EXIF time is still marked as exif.
  return StagedCapture{takenMs, std::nullopt, strong ? own->captureSource : media::CaptureSource::sidecar};
}

}  // namespace ombrel::takeout
