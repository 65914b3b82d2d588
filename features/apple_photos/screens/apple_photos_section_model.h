#pragma once

// What the Photos section shows, over the import controller: its status, the iCloud line, the waiting and
// failed counts and the picker's choices. Never registered on Linux.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <utility>

#include "features/apple_photos/control/photos_import_controller.h"
#include "features/apple_photos/source/apple_photos_source.h"

namespace ombrel::apple_photos {

class ApplePhotosSectionModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
  Q_PROPERTY(bool denied READ denied NOTIFY changed)
  Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
  Q_PROPERTY(int waitingCount READ waitingCount NOTIFY changed)
  Q_PROPERTY(int failedCount READ failedCount NOTIFY changed)
  Q_PROPERTY(QString waitingText READ waitingText NOTIFY changed)
  Q_PROPERTY(QString failedText READ failedText NOTIFY changed)
  Q_PROPERTY(bool icloudVisible READ icloudVisible NOTIFY changed)
  Q_PROPERTY(double icloudFraction READ icloudFraction NOTIFY changed)
  Q_PROPERTY(QString icloudDownloading READ icloudDownloading NOTIFY changed)
  Q_PROPERTY(QString icloudFinished READ icloudFinished NOTIFY changed)
  Q_PROPERTY(QString icloudFailed READ icloudFailed NOTIFY changed)

 public:
  struct Parts {
    std::function<int64_t()> nowMs;
    // The Photos import's waiting and failed queue rows.
    std::function<std::pair<int64_t, int64_t>()> queueCounts;
  };
  ApplePhotosSectionModel(PhotosImportController& controller, Parts parts, QObject* parent = nullptr);

  bool empty() const;
  bool scanning() const { return controller_.reading(); }
  bool denied() const { return controller_.accessDenied(); }
  QString statusLine() const;
  int waitingCount() const { return int(counts_.first); }
  int failedCount() const { return int(counts_.second); }
  QString waitingText() const;
  QString failedText() const;
  bool icloudVisible() const;
  double icloudFraction() const;
  QString icloudDownloading() const;
  QString icloudFinished() const;
  QString icloudFailed() const;

  // Reads the controller and the counts again.
  Q_INVOKABLE void refresh();
  void setActivity(const IcloudActivity& activity);

  // The picker's start: null when access is refused; else the total, the albums (id, name, subtitle) and
  // the current choice.
  Q_INVOKABLE QVariant choices();
  Q_INVOKABLE void choose(bool wholeLibrary, const QStringList& albumIds, bool downloadFromIcloud);
  Q_INVOKABLE void rescan(bool reimport) { controller_.rescan(reimport); }
  Q_INVOKABLE void openSettings() { controller_.openSettings(); }
  Q_INVOKABLE QString icloudSwitchSubtitle(bool on) const;

 Q_SIGNALS:
  void changed();

 private:
  PhotosImportController& controller_;
  Parts parts_;
  std::pair<int64_t, int64_t> counts_{0, 0};
  IcloudActivity activity_;
};

}  // namespace ombrel::apple_photos
