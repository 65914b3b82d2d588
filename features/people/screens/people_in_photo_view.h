#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "core_sync/src/db/tables/faces_g.h"
#include "features/people/providers/people_providers.h"
#include "features/people/screens/people_texts.h"

namespace ombrel {

// The viewer's row of the people in one photo: follows the photo's faces and the people index, opens a
// person and takes a wrongly recognised face out of one. Each chip is a map with "key", "faceId", "name"
// and "named".
class PeopleInPhotoView : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString fileId READ fileId WRITE setFileId NOTIFY fileIdChanged)
  Q_PROPERTY(QVariantList chips READ chips NOTIFY chipsChanged)

 public:
  // Watches the faces of one file; the app's follow facesOfFileProvider.
  using FacesSource = std::function<Subscription(
      const std::string& fileId, std::function<void(const std::vector<sync::db::FaceRow>&)> changed)>;
  struct Parts {
    // Opens "/person/" and the key, after what the viewer must do first.
    std::function<void(const std::string& location)> open;
    std::function<QCoro::Task<std::optional<std::string>>(people::PersonEntry, std::string faceId)>
        removeFace;
    FacesSource faces;
  };
  PeopleInPhotoView(ProviderContainer& container, Parts parts, QObject* parent = nullptr);

  QString fileId() const { return fileId_; }
  void setFileId(const QString& id);
  QVariantList chips() const { return chips_; }

  Q_INVOKABLE void openPerson(int index);
  // "Not Ada", or "Not Unnamed person".
  Q_INVOKABLE QString notLabel(int index) const;
  Q_INVOKABLE void notThisPerson(int index);

 Q_SIGNALS:
  void fileIdChanged();
  void chipsChanged();

 private:
  void rebuild();

  Parts parts_;
  QString fileId_;
  PeopleIndexPtr index_;
  std::vector<sync::db::FaceRow> faces_;
  std::vector<people::FaceInPhoto> shown_;
  QVariantList chips_;
  Subscription indexHeld_, facesHeld_;
};

// The app's: the faces of the file from the container, and the one-face removal with its undo toast.
PeopleInPhotoView::Parts peopleInPhotoPartsOf(ProviderContainer& container,
                                              std::function<void(const std::string&)> open);

}  // namespace ombrel
