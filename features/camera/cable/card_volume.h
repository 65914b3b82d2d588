#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A mounted volume whose root holds a DCIM folder, and the path rules that decide whether a chosen folder
// gives access to it.
namespace ombrel::camera {

struct CardVolume {
  std::string path;
  std::string name;
  // The card's key everywhere: the volume's UUID, else "name:" + its name.
  std::string uuid;

  bool operator==(const CardVolume&) const = default;
};

// The last component of a path, trailing separators ignored; "" for "/" and "".
std::string lastPathComponent(std::string_view path);

// A volume from the host's texts: a missing name falls back to the path's last component, a missing or
// empty UUID to "name:" + the name.
CardVolume makeCardVolume(std::string path, const std::optional<std::string>& name,
                          const std::optional<std::string>& uuid);

// The card's DCIM folder under its mount path.
std::string dcimPath(const CardVolume& volume);

// The lexically normalised absolute form: "." and ".." resolved, repeated and trailing separators dropped.
std::string normalisedPath(std::string_view path);

// True when `folder` is `target` or one of its ancestors, compared by whole path components, so that
// "/media/ca" does not hold "/media/card/DCIM".
bool folderHolds(std::string_view folder, std::string_view target);

// Orders overlapping refreshes of the volume list: each takes a ticket when it starts, and only the one
// holding the newest ticket may publish its answer; an older answer that lands late is dropped.
class RefreshTickets {
 public:
  uint64_t start() { return ++latest_; }
  bool isNewest(uint64_t ticket) const { return ticket == latest_; }
  // Every ticket handed out so far goes stale (the list was built again).
  void reset() { ++latest_; }

 private:
  uint64_t latest_ = 0;
};

}  // namespace ombrel::camera
