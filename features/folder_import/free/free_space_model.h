#pragma once

// The free-space screen's view of the controller: every text and list it draws, made from the state, and
// the actions its buttons call.

#include "features/folder_import/free/free_space_controller.h"

#include <QObject>
#include <QVariantMap>

#include <string>
#include <vector>

namespace ombrel::folder_import {

// One titled list of paths; the screen shows the first 300 lines.
struct FreeRowListView {
  std::string title;
  std::string subtitle;
  std::vector<std::string> lines;
};
inline constexpr size_t kShownRows = 300;

std::string fileCount(int64_t count);
// One list per reason that has paths, in the order of the reasons.
std::vector<FreeRowListView> reasonRows(const std::vector<cleanup::FreeOutcome>& outcomes, bool withCodes);
// Everything the screen shows for `screenFolderId` at `nowMs`.
QVariantMap freeSpaceView(const FreeSpaceState& state, const std::string& screenFolderId, int64_t nowMs);

class FreeSpaceModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap view READ view NOTIFY changed)

 public:
  explicit FreeSpaceModel(FreeSpaceController& controller,
                          std::function<void(const std::string&)> copy = nullptr);

  // The screen was opened for this folder: it keeps a result on show for it.
  Q_INVOKABLE void open(const QString& folderId);
  Q_INVOKABLE void reviewAgain();
  Q_INVOKABLE void runCheck();
  Q_INVOKABLE void freeUp();
  Q_INVOKABLE void cancel();
  // An empty path is the whole folder.
  Q_INVOKABLE void setScope(const QString& path);
  Q_INVOKABLE void copyList(int index);

  QVariantMap view() const;

 Q_SIGNALS:
  void changed();

 private:
  FreeSpaceController& controller_;
  std::function<void(const std::string&)> copy_;
  std::string folderId_;
};

}  // namespace ombrel::folder_import
