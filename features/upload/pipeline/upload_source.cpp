/*
 * Opens a staged local file as an upload source and, once its row is finished, applies what was
 * noted beside it. The notes are small JSON sidecars in the file's own folder: .capture, .contrib,
 * .merge and .chat. StagedFileSource::open gathers them into one overlay of capture time, tags and
 * extra metadata, where a valid merge sidecar displaces the other three. followUp reads from the
 * same folder again, so the sidecars must still be there after the upload. A missing or malformed
 * sidecar counts as absent, whereas a staged path that is no regular file throws SourceGone.
 */
#include "features/upload/pipeline/upload_source.h"

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "core_base/src/utf16.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "features/bursts/rules/burst_mark.h"
#include "features/upload/pipeline/source_paths.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kEarliestMessageMs = 631'152'000'000;  // 1990-01-01
constexpr int64_t kDayMs = 86'400'000;
constexpr size_t kMaxStagedSidecarBytes = 1'048'576;

int64_t systemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The sidecar of that name beside the staged file, as a JSON object with "v" 1; nothing otherwise.
std::optional<Json> sidecarObject(const std::string& stagedPath, const char* name) {
  // The sidecar's name does not contain the staged file's name, so two staged files in one folder
  // would share their sidecars.
  fs::path path = fs::path(stagedPath).parent_path() / name;
  std::error_code error;
  // symlink_status does not follow links, so a link lying at the sidecar's name is refused even
  // when it points to a regular file.
  auto status = fs::symlink_status(path, error);
  if (error || !fs::is_regular_file(status)) return std::nullopt;
  auto size = fs::file_size(path, error);
  if (error || size == 0 || size > kMaxStagedSidecarBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string text(size, '\0');
  // A file that shrank after its size was taken fails this read and counts as absent.
  if (!in.read(text.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  auto json = parseJson(text, JsonLimits{kMaxStagedSidecarBytes, 32});
  if (!json || !json->is_object()) return std::nullopt;
  auto v = json->find("v");
  if (v == json->end() || !v->is_number_integer() || v->get<int64_t>() != 1) return std::nullopt;
  return json;
}

// The pointer leads into the given object and is valid only while that object lives unchanged.
const Json* field(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}
// A missing key and a value of another type both give nothing, so callers cannot tell them apart.
std::optional<int64_t> intField(const Json& object, const char* key) {
  const Json* value = field(object, key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  return value->get<int64_t>();
}
std::optional<std::string> textField(const Json& object, const char* key) {
  const Json* value = field(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}
// Whole numbers are accepted too: a latitude written as 52 reads as 52.0.
std::optional<double> realField(const Json& object, const char* key) {
  const Json* value = field(object, key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}
// Only the JSON value true counts; 1 or the text "true" gives false.
bool exactlyTrue(const Json& object, const char* key) {
  const Json* value = field(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

// A missing source or an unknown name gives importTime; a value that is not text spoils the sidecar.
bool readCaptureSource(const Json& object, media::CaptureSource& out) {
  const Json* value = field(object, "source");
  if (!value) {
    out = media::CaptureSource::importTime;
    return true;
  }
  if (!value->is_string()) return false;
  out = media::captureSourceFromName(value->get<std::string>());
  return true;
}

// The texts of a list, others skipped; not a list gives an empty one.
std::vector<std::string> textList(const Json& object, const char* key) {
  std::vector<std::string> out;
  const Json* value = field(object, key);
  if (!value || !value->is_array()) return out;
  for (const Json& item : *value)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

// The cast is needed because isspace is undefined for negative values, which UTF-8 bytes become
// where char is signed.
std::string trimEnd(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.pop_back();
  return text;
}

// Only a text that is really cut loses its trailing blanks. With a limit of 5, "abcd efg" is cut
// to "abcd " and then trimmed to "abcd", while "abc " fits and keeps its blank.
std::string cutText(const std::string& text, size_t units) {
  if (utf16Length(text) <= units) return text;
  return trimEnd(codePointPrefix(text, units));
}

std::string lastComponent(const std::string& path) {
  return fs::path(path).filename().string();
}

// The staged file's status; SourceGone when nothing is there.
struct stat statOrGone(const std::string& path) {
  struct stat info {};
  // A folder at the path, or a stat that fails for another reason, counts as gone too. stat
  // follows links, so a link to a regular file passes.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) throw SourceGone();
  return info;
}

// Fractions of a millisecond are dropped: 1,700,000,000 s and 123,456,789 ns give
// 1,700,000,000,123.
int64_t modifiedMsOf(const struct stat& info) {
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

// True when the real path of `path` lies below the real path of `folder`.
bool insideFolder(const std::string& folder, const std::string& path) {
  std::error_code error;
  fs::path root = fs::canonical(folder, error);
  if (error) return false;
  fs::path real = fs::canonical(path, error);
  if (error) return false;
  // The comparison goes by path components, not by text: from /a/inbox, the path /a/inbox2/x
  // becomes ../inbox2/x and is refused. The folder itself gives "." and passes here, but open then
  // rejects it because it is not a regular file.
  auto rel = real.lexically_relative(root);
  return !rel.empty() && *rel.begin() != ".." && rel.is_relative();
}

}  // namespace

// The "ids" list is written even when there is no id, then empty. The sender's name is left out,
// since open turns it into a tag.
Json StagedContrib::toJson() const {
  Json ids = Json::array();
  if (id) ids.push_back(*id);
  Json out = {{"link", link}, {"object", object}, {"ids", ids}};
  if (isNew) out["new"] = true;
  return out;
}

// Serves both the .chat sidecar and the overlay, so the length limits also hold for a sidecar
// whose texts were longer when read.
Json StagedChat::toJson() const {
  Json out = {{"app", app}, {"chat", cutText(chat, 200)}, {"sentMs", sentMs}};
  if (from) out["from"] = cutText(*from, 200);
  if (caption) out["caption"] = cutText(*caption, 5000);
  if (forwarded) out["forwarded"] = true;
  return out;
}

std::optional<StagedCapture> readStagedCapture(const std::string& stagedPath, int64_t nowMs) {
  auto json = sidecarObject(stagedPath, ".capture");
  if (!json) return std::nullopt;
  auto ms = intField(*json, "ms");
  if (!ms) return std::nullopt;
  StagedCapture capture;
  capture.ms = *ms;
  capture.tz = intField(*json, "tz");
  if (!readCaptureSource(*json, capture.source)) return std::nullopt;
  // Only times of source message are held to a range; one day ahead of now is still allowed. With
  // now at 1,700,000,000,000, a time of 1,700,086,400,000 passes and one millisecond more drops
  // the whole sidecar.
  if (capture.source == media::CaptureSource::message &&
      (capture.ms < kEarliestMessageMs || capture.ms > nowMs + kDayMs))
    return std::nullopt;
  return capture;
}

std::optional<StagedContrib> readStagedContrib(const std::string& stagedPath) {
  auto json = sidecarObject(stagedPath, ".contrib");
  if (!json) return std::nullopt;
  auto link = textField(*json, "link");
  auto object = textField(*json, "object");
  if (!link || !object) return std::nullopt;
  // A missing sender becomes an empty text, for which open adds no tag.
  return StagedContrib{*link, *object, textField(*json, "id"), textField(*json, "from").value_or(""),
                       exactlyTrue(*json, "new")};
}

// The time and a mark that parses are required. When this gives nothing, open falls back to the
// other sidecars.
std::optional<StagedMerge> readStagedMerge(const std::string& stagedPath) {
  auto json = sidecarObject(stagedPath, ".merge");
  if (!json) return std::nullopt;
  auto ms = intField(*json, "ms");
  const Json* given = field(*json, "mark");
  auto mark = given ? bursts::BurstMergeMark::fromJson(*given) : std::nullopt;
  if (!ms || !mark) return std::nullopt;
  StagedMerge merge;
  merge.ms = *ms;
  merge.mark = mark->toJson();
  merge.tz = intField(*json, "tz");
  merge.lat = realField(*json, "lat");
  merge.lon = realField(*json, "lon");
  merge.tags = textList(*json, "tags");
  merge.albums = textList(*json, "albums");
  // Just these three keys are taken over and others are ignored. A patch that is not an object
  // leaves the merge itself valid.
  if (const Json* patch = field(*json, "patch"); patch && patch->is_object())
    for (const char* key : {"edit", "quarterTurns", "caption"})
      if (auto it = patch->find(key); it != patch->end()) merge.patch[key] = *it;
  if (!readCaptureSource(*json, merge.source)) return std::nullopt;
  return merge;
}

// Albums and patch are not part of the overlay; followUp applies them once the library file's id
// is known.
SourceOverlay fromStagedMerge(const StagedMerge& merge) {
  SourceOverlay o;
  o.captureMs = merge.ms;
  o.tzOffsetMin = merge.tz;
  o.captureSource = merge.source;
  o.lat = merge.lat;
  o.lon = merge.lon;
  o.tags = merge.tags;
  o.extra = Json::object({{"burstMerge", merge.mark}});
  return o;
}

std::optional<StagedChat> readStagedChat(const std::string& stagedPath) {
  auto json = sidecarObject(stagedPath, ".chat");
  if (!json) return std::nullopt;
  auto app = textField(*json, "app");
  auto chat = textField(*json, "chat");
  auto sentMs = intField(*json, "sentMs");
  if (!app || !chat || !sentMs) return std::nullopt;
  return StagedChat{*app,
                    *chat,
                    *sentMs,
                    textField(*json, "from"),
                    textField(*json, "caption"),
                    exactlyTrue(*json, "forwarded")};
}

namespace {

// The sidecar replaces whatever lies at its name, never writing through a link.
void writeSidecar(const std::string& stagedPath, const char* name, const Json& object) {
  const fs::path path = fs::path(stagedPath).parent_path() / name;
  std::error_code ignored;
  fs::remove(path, ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << object.dump();
  // Flushing before the check brings out write errors, such as a full disk, that would otherwise
  // pass unnoticed when the stream closes.
  out.flush();
  if (!out) throw std::runtime_error(std::string("the ") + name + " sidecar could not be written");
}

}  // namespace

void writeChatSidecar(const StagedChat& chat, const std::string& stagedPath) {
  Json object = Json::object();
  // sidecarObject refuses a sidecar without this version, so the facts could not be read back.
  object["v"] = 1;
  // Kept in a variable because items() refers to the object it is called on; a temporary could be
  // destroyed before the loop runs.
  const Json facts = chat.toJson();
  for (const auto& [key, value] : facts.items())
    object[key] = value;
  writeSidecar(stagedPath, ".chat", object);
}

// The time is not checked here: a message time outside the accepted range is written, but
// readStagedCapture then gives nothing for it.
void writeCaptureSidecar(const StagedCapture& capture, const std::string& stagedPath) {
  Json object = Json::object();
  object["v"] = 1;
  object["ms"] = capture.ms;
  if (capture.tz) object["tz"] = *capture.tz;
  object["source"] = std::string(media::captureSourceName(capture.source));
  writeSidecar(stagedPath, ".capture", object);
}

OpenedSource StagedPlainFileSource::open(const UploadQueueRow& row) {
  const std::string& path = row.sourceId();
  if (!isLocalFilePath(path)) throw SourceGone();
  auto info = statOrGone(path);
  return OpenedSource{path, lastComponent(path), modifiedMsOf(info), std::nullopt, std::nullopt, nullptr};
}

// Without a clock function the system clock is used, and without an inbox open accepts staged
// files from other folders too. Both callbacks may be empty, as followUp tests them before
// calling.
StagedFileSource::StagedFileSource(OnContribution onContribution, OnPatch onPatch,
                                   std::function<int64_t()> nowMs, std::optional<std::string> inbox)
    : onContribution_(std::move(onContribution)),
      onPatch_(std::move(onPatch)),
      nowMs_(nowMs ? std::move(nowMs) : std::function<int64_t()>(systemNowMs)),
      inbox_(std::move(inbox)) {}

OpenedSource StagedFileSource::open(const UploadQueueRow& row) {
  const std::string& path = row.sourceId();
  if (!isLocalFilePath(path)) throw SourceGone();
  // Checked on the resolved paths before a sidecar is read, so a link inside the inbox that leads
  // out of it is refused.
  if (inbox_ && !insideFolder(*inbox_, path)) throw SourceGone();
  auto info = statOrGone(path);
  auto capture = readStagedCapture(path, nowMs_());
  auto contrib = readStagedContrib(path);
  auto merge = readStagedMerge(path);
  auto chat = readStagedChat(path);

  // Stays empty when no sidecar was usable, which differs from an overlay without values.
  std::optional<SourceOverlay> overlay;
  if (merge) {
    overlay = fromStagedMerge(*merge);
  } else if (capture || contrib || chat) {
    SourceOverlay o;
    if (capture) {
      o.captureMs = capture->ms;
      o.tzOffsetMin = capture->tz;
      o.captureSource = capture->source;
    }
    if (contrib) {
      if (!contrib->from.empty()) o.tags.push_back("From " + contrib->from);
      if (contrib->isNew) o.tags.push_back("New from a link");
      o.extra["linkUpload"] = contrib->toJson();
    }
    if (chat) o.extra["chat"] = chat->toJson();
    overlay = std::move(o);
  }
  return OpenedSource{path,         lastComponent(path), modifiedMsOf(info),
                      std::nullopt, std::move(overlay),  nullptr};
}

void StagedFileSource::followUp(const UploadQueueRow& row, const FinishedUpload& finished) {
  const std::string& path = row.sourceId();
  if (!isLocalFilePath(path)) return;
  auto merge = readStagedMerge(path);
  if (!merge) {
    // For a new file the contribution already went into the overlay that open built, so only a
    // duplicate is reported through the callback.
    if (finished.duplicate) {
      if (auto contrib = readStagedContrib(path); contrib && onContribution_)
        onContribution_(finished.fileId, *contrib);
    }
    return;
  }
  // Albums are applied to duplicates as well, so a merge whose content is already in the library
  // still reaches its albums.
  if (finished.addToCollection)
    for (const auto& album : merge->albums)
      finished.addToCollection(album);
  // The patch is for new files only; on a duplicate it would change the edit, turns or caption of
  // a file that was there before.
  if (!finished.duplicate && !merge->patch.empty() && onPatch_) onPatch_(finished.fileId, merge->patch);
}

}  // namespace ombrel
