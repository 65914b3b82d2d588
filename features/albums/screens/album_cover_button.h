#pragma once

// The viewer's "Use as album cover" button: which file is each album's chosen cover, and making the shown
// photo its album's cover.

#include <map>
#include <string>

#include "features/albums/data/album_providers.h"

#include <QObject>
#include <QString>

namespace ombrel {

class AlbumCovers : public QObject {
  Q_OBJECT
  // Grows with every change of the albums' rows, so that bindings over isCover follow.
  Q_PROPERTY(int revision READ revision NOTIFY changed)

 public:
  explicit AlbumCovers(ProviderContainer& container, QObject* parent = nullptr);

  int revision() const { return revision_; }
  // While the albums load, no file is the cover.
  Q_INVOKABLE bool isCover(const QString& albumId, const QString& fileId) const;
  Q_INVOKABLE void use(const QString& albumId, const QString& fileId);

 Q_SIGNALS:
  void changed();

 private:
  ProviderContainer& container_;
  std::map<std::string, std::string> covers_;
  int revision_ = 0;
  Subscription rows_;
};

}  // namespace ombrel
