/*
 * Turns a mirror state into JSON and back and keeps it on disk beside a log of finished parts. A
 * save replaces the whole state file by way of a temporary file, while parts finished between
 * saves go to the log one line at a time. Loading reads the state file first and then merges the
 * log lines whose key and upload id match an upload it holds, so the log may be cleared only after
 * a save that has its parts. A value of the wrong type raises FormatError, which loading turns
 * into a fresh state with a lost baseline; a file that cannot be read raises MirrorStateUnreadable
 * instead.
 */
#include "core_storage/src/mirror/mirror_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "core_base/src/log.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {

namespace fs = std::filesystem;

namespace {

// Indexed by the numeric value of MirrorProblem, so the order here must follow the enum:
// copyFailed is 9 and picks the tenth name. The names are what the state file holds, so a renamed
// one no longer matches files written before.
constexpr std::array<const char*, 10> kProblemNames = {
    "sourceUnreachable",   "sourceNoBundle",    "sourceOtherLibrary", "sourceBundleUnreadable",
    "sourceListingBroken", "targetUnreachable", "targetOtherLibrary", "targetBundleUnreadable",
    "targetListingBroken", "copyFailed",
};
// Bound to the order of DeleteHold in the same way; used for both `hold` and `approvedHold`.
constexpr std::array<const char*, 4> kHoldNames = {"primaryEmpty", "primaryShrunk", "tooMany",
                                                   "foreignWriter"};

[[noreturn]] void wrongType(std::string_view field) {
  throw FormatError("mirror state: " + std::string(field) + " has the wrong type");
}

// An absent field and a null one look the same to callers. The pointer leads into `object` and is
// good only while that lives unchanged.
const Json* member(const Json& object, std::string_view name) {
  auto found = object.find(name);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// Any JSON number, its fraction dropped; a number outside 64 bits is no count of ours.
int64_t truncatedInt(const Json& value, std::string_view field) {
  // True for unsigned numbers too, so these need their own upper check: 2^63 read as int64_t would
  // turn negative.
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
      wrongType(field);
    return value.get<int64_t>();
  }
  if (!value.is_number_float()) wrongType(field);
  double number = std::trunc(value.get<double>());
  // Converting a double beyond the int64_t range is undefined, so the bounds stay a little inside
  // 2^63, about 9.223e18. Within them 3.9 gives 3 and -3.9 gives -3.
  if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18) wrongType(field);
  return static_cast<int64_t>(number);
}

std::optional<int64_t> optionalInt(const Json& object, std::string_view name) {
  const Json* value = member(object, name);
  if (!value) return std::nullopt;
  return truncatedInt(*value, name);
}

// A missing count reads as zero, so a file without the field still loads; one of the wrong type
// throws.
int64_t count(const Json& object, std::string_view name) {
  return optionalInt(object, name).value_or(0);
}

std::optional<std::string> optionalText(const Json& object, std::string_view name) {
  const Json* value = member(object, name);
  if (!value) return std::nullopt;
  if (!value->is_string()) wrongType(name);
  return value->get<std::string>();
}

// The map as a whole may be missing or null and is then empty, but a null entry inside it throws.
std::map<std::string, int64_t> countMap(const Json& object, std::string_view name) {
  std::map<std::string, int64_t> out;
  const Json* value = member(object, name);
  if (!value) return out;
  if (!value->is_object()) wrongType(name);
  for (const auto& [key, entry] : value->items())
    out[key] = truncatedInt(entry, name);
  return out;
}

Json optionalJson(const std::optional<int64_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

[[noreturn]] void throwErrno(const char* call, int code) {
  throw std::system_error(code, std::generic_category(), call);
}

// The chmod also runs on a folder that was there already, and sets the mode whatever the umask. It
// reaches the last folder only; parents made on the way keep their default mode.
void makePrivateFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw std::system_error(error, "create folder");
  // Mirror states name stores and keys of the library: only this user reads them.
  if (::chmod(folder.c_str(), 0700) != 0) throwErrno("chmod", errno);
}

// A write may take fewer bytes than asked, so the loop goes on from what was taken. An interrupted
// call took nothing and is repeated.
void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("write", errno);
    }
    done += static_cast<size_t>(n);
  }
}

// Like writeAll, but at a given offset: with 100 bytes at 500 and 60 taken first, the next call
// writes 40 bytes at 560.
void writeAllAt(int fd, std::string_view text, int64_t at) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("pwrite", errno);
    }
    done += static_cast<size_t>(n);
  }
}

// Closes on every way out of the scope, exceptions included. The result of close is dropped, which
// is why save, which needs it, closes by hand.
struct ClosedAtEnd {
  int fd;
  ~ClosedAtEnd() { ::close(fd); }
};

// The file's bytes, nothing when there is no file. Throws MirrorStateUnreadable when it cannot be read or
// is larger than any state of ours.
std::optional<std::string> readStateFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as no state. Any other failure throws, so a state that exists is
    // not mistaken for a first run.
    if (errno == ENOENT) return std::nullopt;
    throw MirrorStateUnreadable(errno);
  }
  ClosedAtEnd closer{fd};
  std::string text;
  std::array<char, 65'536> buffer{};
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw MirrorStateUnreadable(errno);
    }
    if (n == 0) return text;
    text.append(buffer.data(), static_cast<size_t>(n));
    // Checked after each read, so the text passes 64 MiB by at most one buffer before this throws.
    // No system call failed here, hence no errno.
    if (text.size() > (64u << 20)) throw MirrorStateUnreadable();
  }
}

// Space written out ahead of the parts log's lines: a few hundred parts' lines, one flush of the
// filesystem's journal per copy of a few GiB.
constexpr int64_t kPartsLogLayout = 262'144;

std::mutex& pathLock(const fs::path& path) {
  // One lock per path for as long as the process runs: a handful of mirror stores at most.
  static std::mutex guard;
  // Entries are never erased, so the returned reference stays valid. The guard protects the map
  // alone; the caller locks the returned mutex itself.
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard lock(guard);
  auto& slot = locks[path.string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace

const char* mirrorProblemName(MirrorProblem problem) {
  return kProblemNames.at(static_cast<size_t>(problem));
}

const char* deleteHoldName(DeleteHold hold) {
  return kHoldNames.at(static_cast<size_t>(hold));
}

// An unknown name gives nothing instead of an error, so one unfamiliar problem does not make the
// whole state undecodable.
std::optional<MirrorProblem> mirrorProblemNamed(std::string_view name) {
  for (size_t i = 0; i < kProblemNames.size(); ++i)
    if (name == kProblemNames[i]) return static_cast<MirrorProblem>(i);
  return std::nullopt;
}

std::optional<DeleteHold> deleteHoldNamed(std::string_view name) {
  for (size_t i = 0; i < kHoldNames.size(); ++i)
    if (name == kHoldNames[i]) return static_cast<DeleteHold>(i);
  return std::nullopt;
}

Json MultipartProgress::toJson() const {
  Json json = Json::object();
  json["uploadId"] = uploadId;
  json["size"] = size;
  json["partSize"] = partSize;
  json["etag"] = etag ? Json(*etag) : Json(nullptr);
  // Left out at zero; fromJson reads a missing count as none.
  if (refusals > 0) json["refusals"] = refusals;
  Json list = Json::array();
  for (const auto& part : parts)
    list.push_back(part.toJson());
  json["parts"] = std::move(list);
  return json;
}

// The upload id, both sizes and the part list must be present, while `etag` and `refusals` may be
// missing. A throw here fails the decoding of the whole state, not of this upload alone.
MultipartProgress MultipartProgress::fromJson(const Json& json) {
  if (!json.is_object()) wrongType("multipart");
  MultipartProgress p;
  auto id = json.find("uploadId");
  if (id == json.end() || !id->is_string()) wrongType("uploadId");
  p.uploadId = id->get<std::string>();
  const Json* size = member(json, "size");
  const Json* partSize = member(json, "partSize");
  if (!size || !partSize) wrongType("size");
  p.size = truncatedInt(*size, "size");
  p.partSize = truncatedInt(*partSize, "partSize");
  if (p.size < 0 || p.partSize <= 0) wrongType("partSize");
  p.etag = optionalText(json, "etag");
  // Clamped before it is narrowed to int: 5000 becomes 1000 and -3 becomes 0.
  p.refusals = static_cast<int>(std::clamp<int64_t>(count(json, "refusals"), 0, 1000));
  auto parts = json.find("parts");
  if (parts == json.end() || !parts->is_array()) wrongType("parts");
  for (const auto& part : *parts) {
    if (!part.is_object()) wrongType("parts");
    auto n = part.find("n");
    auto e = part.find("e");
    if (n == part.end() || !n->is_number_integer() || e == part.end() || !e->is_string()) wrongType("parts");
    // Checked at 64 bits, since the next line narrows the number to int.
    if (n->get<int64_t>() < 1 || n->get<int64_t>() > 100'000) wrongType("parts");
    p.addPart(PartEtag{n->get<int>(), e->get<std::string>()});
  }
  return p;
}

bool MultipartProgress::hasPart(int number) const {
  return std::any_of(parts.begin(), parts.end(), [&](const PartEtag& p) { return p.partNumber == number; });
}

// Finds the first part whose number is not lower. With parts 1 and 3, adding 2 inserts before 3,
// and adding 3 again replaces its etag, so a number never appears twice.
void MultipartProgress::addPart(PartEtag part) {
  auto at = std::lower_bound(parts.begin(), parts.end(), part.partNumber,
                             [](const PartEtag& p, int n) { return p.partNumber < n; });
  if (at != parts.end() && at->partNumber == part.partNumber)
    *at = std::move(part);
  else
    parts.insert(at, std::move(part));
}

// A start at 200 after a finish at 100 is cut off; equal times are not, nor is a state without a
// start.
bool cutOff(const MirrorState& state) {
  return state.lastStartedMs && (!state.lastFinishedMs || *state.lastStartedMs > *state.lastFinishedMs);
}

Json MirrorState::toJson() const {
  Json json = Json::object();
  json["v"] = 1;
  json["lastStartedMs"] = optionalJson(lastStartedMs);
  json["lastFinishedMs"] = optionalJson(lastFinishedMs);
  json["lastCompleteMs"] = optionalJson(lastCompleteMs);
  json["lastError"] = lastError ? Json(*lastError) : Json(nullptr);
  json["problem"] = problem ? Json(mirrorProblemName(*problem)) : Json(nullptr);
  json["hold"] = hold ? Json(deleteHoldName(*hold)) : Json(nullptr);
  json["heldDeletes"] = heldDeletes;
  json["approvedDeletes"] = approvedDeletes;
  json["sourceObjects"] = sourceObjects;
  json["sourceBytes"] = sourceBytes;
  json["targetObjects"] = targetObjects;
  json["targetBytes"] = targetBytes;
  json["missingObjects"] = missingObjects;
  json["missingBytes"] = missingBytes;
  json["failedObjects"] = failedObjects;
  json["conflicts"] = conflicts;
  json["deletedObjects"] = deletedObjects;
  json["highWaterFileObjects"] = highWaterFileObjects;
  Json pending = Json::object();
  for (const auto& [key, ms] : pendingDeletes)
    pending[key] = ms;
  json["pendingDeletes"] = std::move(pending);
  Json tails = Json::object();
  for (const auto& [device, seq] : sourceTails)
    tails[device] = seq;
  json["sourceTails"] = std::move(tails);
  Json uploads = Json::object();
  for (const auto& [key, progress] : multipart)
    uploads[key] = progress.toJson();
  json["multipart"] = std::move(uploads);
  if (baselineLost) json["baselineLost"] = true;
  if (approvedHold) json["approvedHold"] = deleteHoldName(*approvedHold);
  return json;
}

MirrorState MirrorState::fromJson(const Json& json) {
  if (!json.is_object()) wrongType("state");
  auto version = json.find("v");
  // Checked before any field is read, so a layout with another version number is not taken for
  // this one.
  if (version == json.end() || !version->is_number_integer() || version->get<int64_t>() != 1)
    throw FormatError("unsupported mirror state version");
  MirrorState s;
  s.lastStartedMs = optionalInt(json, "lastStartedMs");
  s.lastFinishedMs = optionalInt(json, "lastFinishedMs");
  s.lastCompleteMs = optionalInt(json, "lastCompleteMs");
  s.lastError = optionalText(json, "lastError");
  if (auto name = optionalText(json, "problem")) s.problem = mirrorProblemNamed(*name);
  if (auto name = optionalText(json, "hold")) s.hold = deleteHoldNamed(*name);
  s.heldDeletes = count(json, "heldDeletes");
  s.approvedDeletes = count(json, "approvedDeletes");
  s.sourceObjects = count(json, "sourceObjects");
  s.sourceBytes = count(json, "sourceBytes");
  s.targetObjects = count(json, "targetObjects");
  s.targetBytes = count(json, "targetBytes");
  s.missingObjects = count(json, "missingObjects");
  s.missingBytes = count(json, "missingBytes");
  s.failedObjects = count(json, "failedObjects");
  s.conflicts = count(json, "conflicts");
  s.deletedObjects = count(json, "deletedObjects");
  s.highWaterFileObjects = count(json, "highWaterFileObjects");
  s.pendingDeletes = countMap(json, "pendingDeletes");
  s.sourceTails = countMap(json, "sourceTails");
  if (const Json* uploads = member(json, "multipart")) {
    if (!uploads->is_object()) wrongType("multipart");
    for (const auto& [key, value] : uploads->items())
      s.multipart[key] = MultipartProgress::fromJson(value);
  }
  if (const Json* lost = member(json, "baselineLost")) {
    if (!lost->is_boolean()) wrongType("baselineLost");
    s.baselineLost = lost->get<bool>();
  }
  if (auto name = optionalText(json, "approvedHold")) s.approvedHold = deleteHoldNamed(*name);
  return s;
}

MirrorStateUnreadable::MirrorStateUnreadable(std::optional<int> code) : code_(code) {
  text_ = "MirrorStateUnreadable";
  if (code_) text_ += " (errno " + std::to_string(*code_) + ")";
}

// Works byte by byte, so "a/b.c" becomes "a_b_c" and a two-byte UTF-8 letter becomes two
// underscores. With no slash or dot left, the name cannot lead out of the folder.
fs::path mirrorStatePath(const fs::path& supportDir, const std::string& storeId) {
  std::string name = storeId;
  for (char& c : name) {
    bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) c = '_';
  }
  return supportDir / "mirrors" / (name + ".json");
}

// `+=` appends to the file name without a separator: "x.json" becomes "x.json.parts".
fs::path MirrorPartsLog::pathFor(const fs::path& statePath) {
  fs::path log = statePath;
  log += ".parts";
  return log;
}

MirrorPartsLog::MirrorPartsLog(fs::path statePath) : path_(pathFor(statePath)) {}

// Offsets live in memory and start at zero, so a new log object writes over whatever the file
// held. Earlier lines must therefore be in a saved state before the first add.
void MirrorPartsLog::add(const std::string& key, const std::string& uploadId, const PartEtag& part) {
  const std::string text = lineOf(Entry{key, uploadId, part});
  std::unique_lock lock(mutex_);
  // Holds for the first add and the first after a clear. Later adds do not make the folder again,
  // so a vanished one makes the open fail.
  if (laidOut_ == 0) makePrivateFolder(path_.parent_path());
  // Opened for each line, so that a folder taken away under a running copy fails its next part.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throwErrno("open", errno);
  ClosedAtEnd closer{fd};
  const auto length = static_cast<int64_t>(text.size());
  // With `end_` at 262,100 and a line of 100 bytes, 262,200 passes 262,144, so zeros are written
  // from there to 524,288 and the line runs across the seam. A line longer than the usual step
  // gets its own length, so one step is always enough.
  if (end_ + length > laidOut_) {
    const int64_t grow = std::max(kPartsLogLayout, length);
    writeAllAt(fd, std::string(static_cast<size_t>(grow), '\0'), laidOut_);
    // The zeros must be on disk before `laidOut_` counts them. If this fails, the next add lays
    // out the same stretch again.
    if (::fdatasync(fd) != 0) throwErrno("fdatasync", errno);
    laidOut_ += grow;
  }
  writeAllAt(fd, text, end_);
  // Moves only after the full write, so the next add starts over a line that failed part way. The
  // lock is then released so that other threads can write while this one flushes.
  end_ += length;
  lock.unlock();
  // Written over blocks that are already on disk: only the data goes out, and lines that other threads
  // wrote meanwhile with it.
  if (::fdatasync(fd) != 0) throwErrno("fdatasync", errno);
}

// JSON escapes line breaks and zero bytes inside strings, so neither can appear raw within a line;
// parse relies on both.
std::string MirrorPartsLog::lineOf(const Entry& entry) {
  Json line = Json::object();
  line["k"] = entry.key;
  line["u"] = entry.uploadId;
  line["n"] = entry.part.partNumber;
  line["e"] = entry.part.etag;
  return compactJson(line) + "\n";
}

void MirrorPartsLog::clear() {
  std::lock_guard lock(mutex_);
  // Not flushed: should the old lines come back after a crash, the state written whole holds them.
  if (::truncate(path_.c_str(), 0) != 0 && errno != ENOENT) throwErrno("truncate", errno);
  // Reset only once the file is empty or missing. The next add then makes the folder and lays out
  // space afresh.
  end_ = 0;
  laidOut_ = 0;
}

std::vector<MirrorPartsLog::Entry> MirrorPartsLog::read(const fs::path& statePath) {
  auto text = readStateFile(pathFor(statePath));
  return text ? parse(*text) : std::vector<Entry>{};
}

std::vector<MirrorPartsLog::Entry> MirrorPartsLog::parse(std::string_view text) {
  std::vector<Entry> entries;
  std::string_view rest = text;
  while (true) {
    const size_t newline = rest.find('\n');
    // Ends the loop at the zeros after the last line or at a line cut short: two whole lines and
    // half a third give two entries.
    if (newline == std::string_view::npos) break;
    const std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(newline + 1);
    // The space ahead is zeros: a line that holds one was not written whole.
    if (line.find('\0') != std::string_view::npos) break;
    auto json = parseJson(line, JsonLimits{.maxBytes = 1u << 20, .maxDepth = 2});
    if (!json || !json->is_object()) break;
    auto k = json->find("k");
    auto u = json->find("u");
    auto n = json->find("n");
    auto e = json->find("e");
    if (k == json->end() || !k->is_string() || u == json->end() || !u->is_string() || n == json->end() ||
        !n->is_number_integer() || e == json->end() || !e->is_string())
      break;
    // The same range as MultipartProgress::fromJson accepts, so a merged part cannot make the next
    // saved state undecodable.
    if (n->get<int64_t>() < 1 || n->get<int64_t>() > 100'000) break;
    entries.push_back(
        Entry{k->get<std::string>(), u->get<std::string>(), PartEtag{n->get<int>(), e->get<std::string>()}});
  }
  return entries;
}

MirrorState FileMirrorStateStore::load() const {
  MirrorState state = loadWhole();
  for (auto& entry : MirrorPartsLog::read(path_)) {
    auto upload = state.multipart.find(entry.key);
    // A line may come from an earlier upload of the same key, whose etags mean nothing to the
    // present one. A fresh state holds no uploads, so every line is skipped.
    if (upload == state.multipart.end() || upload->second.uploadId != entry.uploadId) continue;
    // Happens when a save went through but the log was not cleared after it. The saved part stays,
    // and so do the saved refusals, as the line tells nothing new.
    if (upload->second.hasPart(entry.part.partNumber)) continue;
    upload->second.addPart(std::move(entry.part));
    upload->second.refusals = 0;
  }
  return state;
}

MirrorState FileMirrorStateStore::loadWhole() const {
  auto read = readStateFile(path_);
  // No file is a true first run, so the baseline is not marked lost, unlike after a failed decode
  // below.
  if (!read) return {};
  const std::string& text = *read;
  try {
    auto json = parseJson(text, JsonLimits{.maxBytes = 64u << 20, .maxDepth = 16});
    if (!json) throw FormatError("mirror state is no JSON");
    return MirrorState::fromJson(*json);
  } catch (const FormatError& error) {
    // A fresh state would take the home's present size as its baseline, so a home that shrank meanwhile
    // would be mirrored away. Keep the old bytes for a look and mark the baseline lost.
    fs::path aside = path_;
    aside += ".bad";
    std::error_code ignored;
    if (!fs::exists(aside, ignored)) {
      std::ofstream out(aside, std::ios::binary | std::ios::trunc);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      ::chmod(aside.c_str(), 0600);
      logMessage(LogLevel::warning, "mirror", "mirror state did not decode and was kept aside", error.what());
    }
    // The undecodable file stays in place until the next save, so loading again before then gives
    // the same result. That save writes the flag too, so it survives a restart.
    MirrorState fresh;
    fresh.baselineLost = true;
    return fresh;
  }
}

void FileMirrorStateStore::save(const MirrorState& state) const {
  const std::string text = compactJson(state.toJson());
  // Every save to this path uses the same temporary name, so two at once would write into each
  // other's file.
  std::lock_guard chain(pathLock(path_));
  makePrivateFolder(path_.parent_path());
  fs::path tmp = path_;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throwErrno("open", errno);
  try {
    writeAll(fd, text);
    // Must come before the rename: otherwise a crash could leave the final name on a file whose
    // bytes never reached the disk.
    if (::fsync(fd) != 0) throwErrno("fsync", errno);
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    // Kept before unlink, which may overwrite errno.
    int code = errno;
    ::unlink(tmp.c_str());
    throwErrno("close", code);
  }
  if (::rename(tmp.c_str(), path_.c_str()) != 0) {
    int code = errno;
    ::unlink(tmp.c_str());
    throwErrno("rename", code);
  }
}

// Takes the same lock as save, so it cannot fall between a save's write and its rename. Should the
// log be left behind, it adds nothing to the fresh state that load then gives.
void FileMirrorStateStore::remove() const {
  std::lock_guard chain(pathLock(path_));
  std::error_code ignored;
  fs::remove(path_, ignored);
  fs::remove(MirrorPartsLog::pathFor(path_), ignored);
}

}  // namespace ombrel::storage
