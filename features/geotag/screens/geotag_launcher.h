#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "core/channel/method_channel.h"
#include "features/geotag/screens/geotag_model.h"

namespace ombrel::geotag {

// Makes the page's state afresh for each visit: the tracks and settings last while the page is shown.
class GeotagLauncher : public QObject {
  Q_OBJECT
 public:
  explicit GeotagLauncher(std::function<GeotagDeps()> deps, QObject* parent = nullptr)
      : QObject(parent), deps_(std::move(deps)) {}
  Q_INVOKABLE QObject* open(QObject* owner) { return new GeotagModel(deps_(), owner); }

 private:
  std::function<GeotagDeps()> deps_;
};

void registerGeotagScreen(GeotagLauncher* launcher);

// The host's file chooser for GPX files, inside the foreground hold: the chosen local paths, none when
// cancelled or when no chooser answers.
QCoro::Task<std::vector<std::string>> pickGpxFiles(std::shared_ptr<MethodChannel> files);

}  // namespace ombrel::geotag
