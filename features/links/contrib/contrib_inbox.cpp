/*
 * Stores each upload as a folder at root/link/object, where the description file's presence marks
 * the upload as complete. Writing goes through a draft that is flushed and then renamed into
 * place, so listing an inbox skips whatever has not reached that rename. Reading takes an upload's
 * identity from the folder names and the rest from the JSON, checking each field. The inbox object
 * holds only its root path and no lock, so its state is the directory tree itself.
 */
#include "features/links/contrib/contrib_inbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core_links/src/formats/link_id.h"

namespace fs = std::filesystem;

namespace ombrel {

namespace {

constexpr int64_t kMaxDescriptionBytes = 64 * 1024;

std::optional<Json> readJsonFile(const fs::path& path) {
  std::error_code error;
  auto size = fs::file_size(path, error);
  // The size is checked before any byte is read: 65536 bytes still pass, 65537 are refused without
  // being loaded.
  if (error || size > static_cast<uintmax_t>(kMaxDescriptionBytes)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return parseJson(text.str());
}

// The name is joined to the upload's folder, so "a/b" and ".." must not pass. Refusing a leading
// dot also keeps the description and its draft from being taken for the upload's file.
bool isBareName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "writing an upload's description");
    }
    // A write may take fewer bytes than asked: if 200 of 300 are taken, the next round starts at
    // 200 with 100 left.
    done += static_cast<size_t>(wrote);
  }
}

}  // namespace

std::string_view contribHeldName(ContribHeld held) {
  switch (held) {
    case ContribHeld::limit:
      return "limit";
    case ContribHeld::album:
      return "album";
    // Shares the return below the switch, which also gives a value outside the enum a name.
    case ContribHeld::failed:
      break;
  }
  return "failed";
}

std::optional<ContribHeld> contribHeldNamed(std::string_view name) {
  // A new enumerator has to be added to this list too, or its stored name reads back as none.
  for (auto held : {ContribHeld::limit, ContribHeld::album, ContribHeld::failed})
    if (contribHeldName(held) == name) return held;
  return std::nullopt;
}

Json ContribItem::toJson() const {
  Json json = Json::object();
  // Must match the number fromJson accepts, or descriptions already on the disk stop being
  // readable.
  json["v"] = 1;
  json["object"] = object;
  // Only the file name is stored; the folder is supplied again on reading, so the entry holds no
  // absolute path.
  json["file"] = path.filename().string();
  json["from"] = from;
  json["mime"] = mime;
  json["kind"] = kind;
  json["size"] = size;
  json["receivedMs"] = receivedMs;
  if (lastModified) json["lastModified"] = *lastModified;
  if (id) json["id"] = *id;
  if (held) json["held"] = std::string(contribHeldName(*held));
  return json;
}

std::optional<ContribItem> ContribItem::fromJson(const Json& json, const std::string& linkId,
                                                 const fs::path& folder) {
  if (!json.is_object()) return std::nullopt;
  auto v = json.find("v");
  if (v == json.end() || !v->is_number_integer() || v->get<int64_t>() != 1) return std::nullopt;
  auto file = json.find("file");
  if (file == json.end() || !file->is_string() || !isBareName(file->get<std::string>())) return std::nullopt;
  ContribItem item;
  item.linkId = linkId;
  // Taken from the folder rather than from the JSON's "object", so dirOf leads back to this very
  // folder.
  item.object = folder.filename().string();
  item.path = folder / file->get<std::string>();
  std::error_code error;
  if (!fs::is_regular_file(item.path, error)) return std::nullopt;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto found = json.find(key);
    if (found == json.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  auto integer = [&](const char* key) -> std::optional<int64_t> {
    auto found = json.find(key);
    if (found == json.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<int64_t>();
  };
  // From here on a missing or wrongly typed field falls back to a default or to none instead of
  // costing the whole upload.
  item.from = text("from").value_or("");
  item.kind = text("kind").value_or("image");
  item.mime = text("mime").value_or("");
  item.size = integer("size").value_or(0);
  item.receivedMs = integer("receivedMs").value_or(0);
  item.lastModified = integer("lastModified");
  if (auto id = text("id"); id && links::isLinkId(*id)) item.id = id;
  if (auto held = text("held")) item.held = contribHeldNamed(*held);
  return item;
}

fs::path ContribInbox::dirOf(const std::string& linkId, const std::string& object) const {
  // Both names come from outside: only the link-id shape may become a folder.
  if (!links::isLinkId(linkId) || !links::isLinkId(object)) throw std::invalid_argument("not an upload name");
  return root_ / linkId / object;
}

std::vector<std::string> ContribInbox::linkDirs() const {
  std::vector<std::string> out;
  std::error_code error;
  for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (links::isLinkId(name) && it->is_directory(error)) out.push_back(name);
  }
  // Directory iteration has no defined order; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<ContribItem> ContribInbox::items(const std::string& linkId) const {
  std::vector<ContribItem> out;
  if (!links::isLinkId(linkId)) return out;
  std::error_code error;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(root_ / linkId, error), end; !error && it != end; it.increment(error))
    if (links::isLinkId(it->path().filename().string()) && it->is_directory(error))
      folders.push_back(it->path());
  std::sort(folders.begin(), folders.end());
  for (const auto& folder : folders)
    if (auto json = readJsonFile(folder / kContribDescription))
      if (auto item = ContribItem::fromJson(*json, linkId, folder)) out.push_back(std::move(*item));
  return out;
}

std::map<std::string, ContribBatch> ContribInbox::pending() const {
  std::map<std::string, ContribBatch> out;
  for (const auto& linkId : linkDirs()) {
    auto found = items(linkId);
    if (found.empty()) continue;
    // Stable, so uploads received in the same millisecond keep the folder-name order that items()
    // gave them.
    std::stable_sort(found.begin(), found.end(),
                     [](const ContribItem& a, const ContribItem& b) { return a.receivedMs < b.receivedMs; });
    out.emplace(linkId, ContribBatch{linkId, std::move(found)});
  }
  return out;
}

// An upload still landing has no description either, even when its draft is written, so this must
// not run for a link while its uploads land.
void ContribInbox::dropUnfinished(const std::string& linkId) const {
  if (!links::isLinkId(linkId)) return;
  std::error_code error;
  // Collected first and deleted afterwards, so the directory does not change under the iterator.
  std::vector<fs::path> unfinished;
  for (fs::directory_iterator it(root_ / linkId, error), end; !error && it != end; it.increment(error))
    if (it->is_directory(error) && !fs::exists(it->path() / kContribDescription, error))
      unfinished.push_back(it->path());
  for (const auto& folder : unfinished)
    deleteDirectoryQuietly(folder);
}

void ContribInbox::removeLink(const std::string& linkId) const {
  if (!links::isLinkId(linkId)) return;
  deleteDirectoryQuietly(root_ / linkId);
}

void ContribInbox::makeDir(const fs::path& folder) const {
  // Folders of the inbox are made here alone, so one made inside an existing one needs its own mode only:
  // changing the others again would cost a journal write each, for every upload.
  if (::mkdir(folder.c_str(), 0700) == 0) {
    ::chmod(folder.c_str(), 0700);
    return;
  }
  // Reached when a parent is missing or the folder already exists, which is no error here. New
  // folders get modes shaped by the umask, hence the walk that follows.
  fs::create_directories(folder);
  for (fs::path at = folder; !at.empty() && at != root_.parent_path(); at = at.parent_path()) {
    ::chmod(at.c_str(), 0700);
    // For root/L/O the walk sets O, L and root, then ends before touching anything above the
    // inbox.
    if (at == root_) break;
  }
}

void ContribInbox::describe(const ContribItem& item) const {
  // The flush has to come before the rename, or a crash could leave the final name on incomplete
  // data. The rename itself is not flushed here; landOne flushes the folder for that.
  flushFiles({draftDescription(item)});
  placeDescription(item);
}

fs::path ContribInbox::draftDescription(const ContribItem& item) const {
  fs::path next = dirOf(item.linkId, item.object) / (std::string(kContribDescription) + ".next");
  std::string text = compactJson(item.toJson());
  // Truncating lets a draft left by an interrupted attempt be overwritten.
  int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "writing an upload's description");
  try {
    writeAll(fd, text);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Closing can report a write error that came late, so its result counts as well.
  if (::close(fd) != 0)
    throw std::system_error(errno, std::generic_category(), "writing an upload's description");
  return next;
}

void ContribInbox::placeDescription(const ContribItem& item) const {
  fs::path folder = dirOf(item.linkId, item.object);
  // Both names are in one folder, so the rename replaces the old description in one step and a
  // reader finds either the old or the new.
  fs::rename(folder / (std::string(kContribDescription) + ".next"), folder / kContribDescription);
}

void flushFiles(const std::vector<fs::path>& paths) {
  constexpr size_t kAtOnce = 8;
  std::atomic<size_t> next = 0;
  std::mutex mutex;
  std::optional<std::system_error> failure;
  auto work = [&] {
    // The shared counter hands each index to exactly one thread; a failed file does not stop the
    // others.
    for (size_t index = next++; index < paths.size(); index = next++) {
      int fd = ::open(paths[index].c_str(), O_RDONLY | O_CLOEXEC);
      // errno is saved before close can overwrite it.
      int error = fd < 0 || ::fdatasync(fd) != 0 ? errno : 0;
      if (fd >= 0) ::close(fd);
      if (error == 0) continue;
      std::lock_guard lock(mutex);
      if (!failure) failure.emplace(error, std::generic_category(), "flushing an added photo");
    }
  };
  std::vector<std::thread> workers;
  // Counting starts at 1 because the calling thread works too: three paths start two threads, one
  // path or none starts no thread.
  for (size_t i = 1; i < std::min(kAtOnce, paths.size()); ++i)
    workers.emplace_back(work);
  work();
  for (auto& worker : workers)
    worker.join();
  // Read without the mutex, which is sound only because every worker has been joined.
  if (failure) throw *failure;
}

void deleteDirectoryQuietly(const fs::path& folder) {
  std::error_code error;
  fs::remove_all(folder, error);
}

}  // namespace ombrel
