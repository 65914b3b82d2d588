#pragma once

// Qt's own file and folder dialogs, for desktops where no portal answers the host's chooser.

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

namespace ombrel {

struct QtChoice {
  enum class Kind { folder, files, save };
  Kind kind = Kind::files;
  std::string title;
  bool multiple = true;  // files only
  // Where it opens; the home folder when empty.
  std::string startFolder;
  // The file filter, when given: a name and its glob patterns.
  std::string filterName;
  std::vector<std::string> patterns;
  std::string suggestedName;  // save only
};

// The dialog over the focused (else the first shown) window: the chosen local paths, empty when the person
// cancelled; none when no dialog could be shown (no window, or Qt's dialog module did not load).
QCoro::Task<std::optional<std::vector<std::string>>> qtChoose(QtChoice choice);

// Whether a reply of the host's chooser says that no portal answered, so the app's own dialog should ask.
bool chooserUnavailable(bool notImplemented, const std::string* errorCode);

}  // namespace ombrel
