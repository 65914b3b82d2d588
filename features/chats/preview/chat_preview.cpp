/*
 * Reads a chat export, unpacks its photos and videos into a staging folder and rebuilds the
 * threads around the files that came out. unpackChatExport first walks all media to count them and
 * add up sizes, and throws before anything is written when a limit or the free space is exceeded.
 * A second walk extracts each needed archive entry once, under a name from safeFileName, and keeps
 * only the texts that textsNearMedia finds close to the kept media. If an exception leaves the
 * function after the folder was made, guards close the archive and then delete the folder.
 */
#include "features/chats/preview/chat_preview.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/ui/size_format.h"
#include "core_base/src/utf16.h"
#include "core_chats/src/readers/export_reader.h"

namespace ombrel::chats {

namespace fs = std::filesystem;

namespace {

// Besides separators and control characters this catches the bidirectional controls, which can
// make a name display in another order than it is stored.
bool unsafeInName(char32_t c) {
  return c == U'/' || c == U'\\' || c == U':' || c < 0x20 || c == 0x7F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Decodes UTF-8 (already valid: names pass through the readers) into code points.
std::u32string codePoints(const std::string& text) {
  std::u16string units = toUtf16(text);
  std::u32string out;
  // Joins surrogate pairs: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone
  // surrogate is passed on as it is.
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

std::string utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Holds references, so the destructor sees the value created has when the scope is left. A folder
// this run did not make is left alone.
struct StagingCleanup {
  const std::string& staging;
  bool& created;
  bool armed = true;
  ~StagingCleanup() {
    if (!armed || !created) return;
    std::error_code ec;
    fs::remove_all(staging, ec);
  }
};

}  // namespace

std::string safeFileName(const std::string& name, size_t reserved) {
  std::u32string chars = codePoints(name);
  for (char32_t& c : chars)
    if (unsafeInName(c)) c = U'_';
  // Leading dots would hide the file or form "..". Separators are already replaced, so "../a" ends
  // as "_a" and ".." as "file".
  size_t dots = 0;
  while (dots < chars.size() && chars[dots] == U'.')
    ++dots;
  chars.erase(0, dots);
  if (chars.empty()) return "file";
  // The Part's length is counted in UTF-16 units; keep the last 120 of them without splitting a pair.
  size_t units = 0, keepFrom = chars.size();
  while (keepFrom > 0) {
    size_t add = chars[keepFrom - 1] >= 0x10000 ? 2 : 1;
    if (units + add > 120) break;
    units += add;
    --keepFrom;
  }
  chars.erase(0, keepFrom);
  // A name of wide characters can still pass the file system's byte limit: drop characters from the
  // front, so that the extension stays.
  std::vector<std::string> encoded;
  size_t bytes = 0;
  for (char32_t c : chars) {
    encoded.push_back(utf8Of(c));
    bytes += encoded.back().size();
  }
  // 120 CJK characters of three bytes each take 360 bytes. The reserved bytes are for the prefix
  // the caller adds; at least one character stays, even if it alone passes the limit.
  const size_t limit = reserved < kMaxFileNameBytes ? kMaxFileNameBytes - reserved : 1;
  size_t from = 0;
  while (bytes > limit && from + 1 < encoded.size())
    bytes -= encoded[from++].size();
  std::string out;
  for (size_t i = from; i < encoded.size(); ++i)
    out += encoded[i];
  return out;
}

std::vector<ChatText> textsNearMedia(const std::vector<ChatText>& texts,
                                     const std::vector<ChatMedia>& media) {
  std::vector<ChatText> kept;
  if (texts.empty() || media.empty()) return kept;
  std::vector<int64_t> times;
  for (const auto& m : media)
    times.push_back(m.sentMs);
  std::sort(times.begin(), times.end());
  for (const auto& text : texts) {
    // The nearest media time is either the first one not before the text or the one just ahead of
    // it, so two neighbours suffice. 129,600,000 ms is 36 hours, and exactly 36 still counts.
    auto it = std::lower_bound(times.begin(), times.end(), text.sentMs);
    int64_t nearest = INT64_MAX;
    if (it != times.end()) nearest = *it - text.sentMs;
    if (it != times.begin()) nearest = std::min(nearest, text.sentMs - *(it - 1));
    if (nearest > 129'600'000) continue;
    ChatText out = text;
    if (utf16Length(out.text) > 400) out.text = utf16Prefix(out.text, 400) + "\u2026";
    kept.push_back(std::move(out));
  }
  return kept;
}

UnpackedChatExport unpackChatExport(const std::string& path, const std::string& staging,
                                    std::optional<int64_t> freeBytes, const ChatProgress& progress) {
  ChatExport chat = openChatExport(path);
  bool created = false;
  StagingCleanup cleanup{staging, created};
  struct ArchiveCloser {
    ExportArchive& archive;
    ~ArchiveCloser() { archive.close(); }
  } closer{*chat.archive};
  const ExportArchive& archive = *chat.archive;

  auto wanted = [](const ChatMedia& m) {
    return m.kind == ChatMediaKind::photo || m.kind == ChatMediaKind::video;
  };
  // total counts repeated and local media too, as done does below, so progress ends at total.
  // noted holds each archive entry once, because a repeated one is unpacked and charged once.
  int64_t total = 0;
  std::vector<std::pair<std::string, int64_t>> noted;
  std::set<std::string> seen;
  for (const auto& thread : chat.threads)
    for (const auto& m : thread.media) {
      if (!wanted(m)) continue;
      ++total;
      if (archive.localPath(m.path) || !seen.insert(m.path).second) continue;
      noted.push_back({m.path, archive.sizeOf(m.path)});
    }
  int64_t sum = 0;
  for (const auto& [entry, size] : noted) {
    if (size > kMaxChatFileBytes)
      throw ChatExportProblem("A file in this export is larger than " + formatBytes(kMaxChatFileBytes) +
                              ". Ombrel does not unpack a file of that size from a chat.");
    sum += size;
    if (sum > kMaxChatExportBytes) break;
  }
  if (sum > kMaxChatExportBytes)
    throw ChatExportProblem("The photos and videos in this export unpack to more than " +
                            formatBytes(kMaxChatExportBytes) +
                            ", which is more than Ombrel reads from one export.");
  if (freeBytes && *freeBytes < sum)
    throw ChatExportProblem("The photos and videos in this export unpack to " + formatBytes(sum) +
                            " and this device has " + formatBytes(*freeBytes) +
                            " free. Make room, then open it again.");
  std::map<std::string, int64_t> sizes(noted.begin(), noted.end());

  int64_t done = 0, told = 0;
  if (progress) progress(0, total);
  auto tell = [&](bool force) {
    // Gives at most about 50 reports: with 1,000 media the step is 21, with fewer than 50 each one
    // is told.
    if (force || done - told >= total / 50 + 1) {
      told = done;
      if (progress) progress(done, total);
    }
  };

  UnpackedChatExport out;
  out.app = chat.app;
  // Shared by all threads. An empty value marks an entry that failed, so later media with that
  // path are dropped without another attempt.
  std::map<std::string, std::optional<std::string>> unpackedFiles;
  int n = 0;
  for (const auto& thread : chat.threads) {
    std::vector<ChatMedia> kept;
    for (const auto& m : thread.media) {
      if (!wanted(m)) {
        ++out.leftOut[thread.id];
        continue;
      }
      ++done;
      tell(false);
      if (auto local = archive.localPath(m.path)) {
        ChatMedia item = m;
        item.path = *local;
        kept.push_back(std::move(item));
        continue;
      }
      if (auto it = unpackedFiles.find(m.path); it != unpackedFiles.end()) {
        if (!it->second) continue;
        ChatMedia item = m;
        item.path = *it->second;
        kept.push_back(std::move(item));
        continue;
      }
      // Made only when a file needs it, so an export with nothing to unpack leaves no folder and
      // unpacked stays false.
      if (!created) {
        fs::create_directories(staging);
        created = true;
      }
      // The running number keeps files apart when two entries share a base name.
      const std::string prefix = std::to_string(n++) + "-";
      const std::string file =
          (fs::path(staging) / (prefix + safeFileName(baseName(m.path), prefix.size()))).string();
      // A ChatFormatError costs just this item; any other exception ends the whole run and
      // triggers the cleanup.
      try {
        extractTo(archive, m.path, file, sizes[m.path]);
      } catch (const ChatFormatError&) {
        unpackedFiles[m.path] = std::nullopt;
        continue;
      }
      unpackedFiles[m.path] = file;
      ChatMedia item = m;
      item.path = file;
      kept.push_back(std::move(item));
    }
    ChatThread rebuilt;
    rebuilt.app = thread.app;
    rebuilt.id = thread.id;
    rebuilt.title = thread.title;
    rebuilt.missing = thread.missing;
    // Must come before kept is moved from. Texts that were near dropped media only are left out
    // too.
    rebuilt.texts = textsNearMedia(thread.texts, kept);
    rebuilt.media = std::move(kept);
    out.threads.push_back(std::move(rebuilt));
  }
  tell(true);
  out.unpacked = created;
  // Disarmed last, so that a throwing progress callback still removes the folder.
  cleanup.armed = false;
  return out;
}

}  // namespace ombrel::chats
