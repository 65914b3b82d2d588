/*
 * Builds the row of people chips from two watched sources, the photo's faces and the people index:
 * each report with a value replaces its part and runs rebuild(), which pairs the two. shown_ and
 * chips_ have the same order, so the index of a chip picks its person in shown_ for opening and
 * removing. A removal does not touch the row itself; the chips change once a source reports again.
 */
#include "features/people/screens/people_in_photo_view.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include "core_sync/src/db/tables/faces_g.h"
#include "features/people/actions/people_actions.h"

namespace ombrel {

// The callbacks keep a reference to the container, which must outlive the parts and the view using
// them.
PeopleInPhotoView::Parts peopleInPhotoPartsOf(ProviderContainer& container,
                                              std::function<void(const std::string&)> open) {
  PeopleInPhotoView::Parts parts;
  parts.open = std::move(open);
  parts.removeFace = [&container](people::PersonEntry entry, std::string faceId) {
    return removeFaceFromPerson(container, std::move(entry), std::move(faceId));
  };
  parts.faces = [&container](const std::string& fileId,
                             std::function<void(const std::vector<sync::db::FaceRow>&)> changed) {
    return container.listen(
        facesOfFileProvider(fileId),
        [changed](const AsyncValue<std::vector<sync::db::FaceRow>>& value) {
          // A report without a value is dropped, so the faces last passed on stay shown.
          if (value.value()) changed(*value.value());
        },
        true);
  };
  return parts;
}

PeopleInPhotoView::PeopleInPhotoView(ProviderContainer& container, Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {
  QPointer<PeopleInPhotoView> self(this);
  indexHeld_ = container.listen(
      peopleIndexProvider,
      [self](const AsyncValue<PeopleIndexPtr>& value) {
        if (!self || !value.value()) return;
        self->index_ = *value.value();
        // shown_ points at persons of the index, so it must be made anew as soon as index_ is
        // replaced.
        self->rebuild();
      },
      true);
}

void PeopleInPhotoView::setFileId(const QString& id) {
  if (id == fileId_) return;
  fileId_ = id;
  // Otherwise the rebuild below could show the old photo's people under the new id until its own
  // faces arrive.
  faces_.clear();
  // The old file's faces go unwatched at once.
  facesHeld_ = Subscription();
  if (!id.isEmpty() && parts_.faces) {
    QPointer<PeopleInPhotoView> self(this);
    facesHeld_ = parts_.faces(id.toStdString(), [self](const std::vector<sync::db::FaceRow>& faces) {
      if (!self) return;
      self->faces_ = faces;
      self->rebuild();
    });
  }
  Q_EMIT fileIdChanged();
  rebuild();
}

void PeopleInPhotoView::rebuild() {
  shown_ = index_ ? people::peopleInPhoto(*index_, faces_) : std::vector<people::FaceInPhoto>{};
  QVariantList chips;
  for (const auto& chip : shown_) {
    QVariantMap map;
    map.insert(QStringLiteral("key"), QString::fromStdString(chip.person->key));
    map.insert(QStringLiteral("faceId"), QString::fromStdString(chip.face.id));
    map.insert(QStringLiteral("name"), QString::fromStdString(people::chipName(*chip.person)));
    map.insert(QStringLiteral("named"), chip.person->name && !chip.person->name->empty());
    chips.push_back(map);
  }
  // Equal chips only spare the signal; shown_ is new by now, as a person's files may change while
  // key, name and face stay.
  if (chips == chips_) return;
  chips_ = std::move(chips);
  Q_EMIT chipsChanged();
}

void PeopleInPhotoView::openPerson(int index) {
  if (index < 0 || index >= static_cast<int>(shown_.size()) || !parts_.open) return;
  const std::string& key = shown_[static_cast<size_t>(index)].person->key;
  // A slash in the key must not split the path: "a/b" gives "/person/a%2Fb".
  parts_.open("/person/" +
              QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(key))).toStdString());
}

QString PeopleInPhotoView::notLabel(int index) const {
  if (index < 0 || index >= static_cast<int>(shown_.size())) return {};
  return QString::fromStdString("Not " + shownPersonName(shown_[static_cast<size_t>(index)].person->name));
}

void PeopleInPhotoView::notThisPerson(int index) {
  if (index < 0 || index >= static_cast<int>(shown_.size()) || !parts_.removeFace) return;
  // By value: the index may be rebuilt before the change is done.
  const people::PersonEntry entry = *shown_[static_cast<size_t>(index)].person;
  (void)parts_.removeFace(entry, shown_[static_cast<size_t>(index)].face.id);
}

}  // namespace ombrel
