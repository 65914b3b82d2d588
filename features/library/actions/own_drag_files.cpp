/*
 * Remembers in a locked map which paths the app wrote itself, each with a deadline or with none
 * while writing goes on, and answers whether a given path is among them. Paths are first turned
 * into their aliases, before the lock is taken, because that asks the file system. The start time
 * of a running drag is kept apart under its own mutex.
 */
#include "features/library/actions/own_drag_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace ombrel::library {

namespace fs = std::filesystem;

std::vector<std::string> pathAliases(const std::string& path) {
  // The normal form is always first and serves as the key of marked_. If /tmp links to
  // /private/tmp, an existing /tmp/x.jpg yields both paths.
  std::vector<std::string> aliases{fs::path(path).lexically_normal().string()};
  std::error_code error;
  // Fails for a file that does not exist yet: then the path alone.
  const fs::path resolved = fs::canonical(path, error);
  if (!error && resolved.string() != aliases.front()) aliases.push_back(resolved.string());
  return aliases;
}

OwnDragFiles& OwnDragFiles::instance() {
  static OwnDragFiles files;
  return files;
}

void OwnDragFiles::pruneLocked(int64_t nowMs) {
  // A file written at 1000 still counts at 121000 and goes at 121001.
  std::erase_if(until_, [nowMs](const auto& entry) { return entry.second && *entry.second < nowMs; });
}

void OwnDragFiles::writing(const std::string& path, int64_t nowMs) {
  auto aliases = pathAliases(path);
  std::lock_guard lock(mutex_);
  pruneLocked(nowMs);
  for (const auto& alias : aliases)
    until_[alias] = std::nullopt;
  auto& marked = marked_[aliases.front()];
  for (auto& alias : aliases)
    if (std::find(marked.begin(), marked.end(), alias) == marked.end()) marked.push_back(std::move(alias));
}

void OwnDragFiles::written(const std::string& path, int64_t nowMs) {
  auto aliases = pathAliases(path);
  std::lock_guard lock(mutex_);
  // Aliases from the time of writing get the deadline too; otherwise one that no longer resolves
  // would count as own without end.
  if (auto found = marked_.find(aliases.front()); found != marked_.end()) {
    for (auto& alias : found->second)
      if (std::find(aliases.begin(), aliases.end(), alias) == aliases.end()) aliases.push_back(alias);
    marked_.erase(found);
  }
  for (const auto& alias : aliases)
    until_[alias] = nowMs + kHoldMs;
}

void OwnDragFiles::prune(int64_t nowMs) {
  std::lock_guard lock(mutex_);
  pruneLocked(nowMs);
}

bool OwnDragFiles::isOwn(const std::string& path, int64_t nowMs) {
  const auto aliases = pathAliases(path);
  std::lock_guard lock(mutex_);
  pruneLocked(nowMs);
  return std::any_of(aliases.begin(), aliases.end(),
                     [this](const std::string& alias) { return until_.contains(alias); });
}

namespace {

std::mutex startMutex;
std::optional<int64_t> startMs;

}  // namespace

void OwnDragOut::started(int64_t nowMs) {
  std::lock_guard lock(startMutex);
  startMs = nowMs;
}

void OwnDragOut::ended() {
  std::lock_guard lock(startMutex);
  startMs.reset();
}

std::optional<int64_t> OwnDragOut::startedAtMs() {
  std::lock_guard lock(startMutex);
  return startMs;
}

bool OwnDragOut::active(int64_t nowMs) {
  const auto at = startedAtMs();
  // A drag begun at 0 is active until 599999 and no longer at 600000.
  return at && nowMs - *at < kLongestMs;
}

void OwnDragFiles::clear() {
  std::lock_guard lock(mutex_);
  until_.clear();
  marked_.clear();
}

}  // namespace ombrel::library
