#pragma once

#include <string>
#include <vector>

namespace ombrel {

// An application of the desktop's database: its name and the path of its desktop entry.
struct DesktopApp {
  std::string name;
  std::string path;
  bool operator==(const DesktopApp&) const = default;
};

// The applications that open the file's type, the desktop's default first.
std::vector<DesktopApp> applicationsFor(const std::string& file);

// Opens the file with the application of the desktop entry at `desktopEntry`; false when that is no
// application or it could not be started.
bool openWithApplication(const std::string& file, const std::string& desktopEntry);

}  // namespace ombrel
