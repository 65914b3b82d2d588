/*
 * Gives the Photos screen its values as Qt properties and passes the user's choices on to the
 * import controller. The getters draw on three sources: the controller, asked anew at each read;
 * the queue counts, cached by refresh(); and the last iCloud activity handed to setActivity(). A
 * single signal covers every property, so a change in any source shows only once changed() is
 * emitted. The controller is held by reference and must outlive the model.
 */
#include "features/apple_photos/screens/apple_photos_section_model.h"

#include <QVariantList>
#include <QVariantMap>

#include "core/ui/count_format.h"
#include "core/ui/relative_time.h"
#include "features/apple_photos/screens/photos_screen_texts.h"

namespace ombrel::apple_photos {

namespace {
QString qs(const std::string& text) {
  return QString::fromStdString(text);
}
}  // namespace

ApplePhotosSectionModel::ApplePhotosSectionModel(PhotosImportController& controller, Parts parts,
                                                 QObject* parent)
    : QObject(parent), controller_(controller), parts_(std::move(parts)) {
  // Loads the counts before a view can bind to them.
  refresh();
}

void ApplePhotosSectionModel::refresh() {
  // Without a callback the counts keep their last value, 0 and 0 at the start.
  if (parts_.queueCounts) counts_ = parts_.queueCounts();
  Q_EMIT changed();
}

void ApplePhotosSectionModel::setActivity(const IcloudActivity& activity) {
  activity_ = activity;
  Q_EMIT changed();
}

bool ApplePhotosSectionModel::empty() const {
  // While a scan runs the section is not empty, whatever the selection holds.
  return controller_.selection().isEmpty() && !controller_.reading();
}

QString ApplePhotosSectionModel::statusLine() const {
  const PhotoSelection selection = controller_.selection();
  // The clock is read only if a scan has been recorded; otherwise the text gets an empty age.
  const std::string ago = selection.lastScanMs ? relativeTime(*selection.lastScanMs, parts_.nowMs()) : "";
  return qs(photoSectionStatusLine(selection, controller_.reading(), controller_.seen(), ago));
}

QString ApplePhotosSectionModel::waitingText() const {
  return qs(formatCount(counts_.first));
}
QString ApplePhotosSectionModel::failedText() const {
  return qs(formatCount(counts_.second));
}

bool ApplePhotosSectionModel::icloudVisible() const {
  return icloudLine(activity_).visible;
}
double ApplePhotosSectionModel::icloudFraction() const {
  // A property of type double cannot be unset, so -1 says that no download is under way.
  return icloudLine(activity_).fraction.value_or(-1);
}
QString ApplePhotosSectionModel::icloudDownloading() const {
  return qs(icloudLine(activity_).downloading);
}
QString ApplePhotosSectionModel::icloudFinished() const {
  return qs(icloudLine(activity_).finished);
}
QString ApplePhotosSectionModel::icloudFailed() const {
  return qs(icloudLine(activity_).failed);
}

QVariant ApplePhotosSectionModel::choices() {
  auto offered = controller_.choices();
  // Comes before the return for refused access, so the view reads denied again in that case too.
  Q_EMIT changed();
  if (!offered) return {};
  QVariantList albums;
  for (const auto& album : offered->albums)
    albums.push_back(QVariantMap{{QStringLiteral("id"), qs(album.id)},
                                 {QStringLiteral("name"), qs(album.name)},
                                 {QStringLiteral("subtitle"), qs(albumSubtitle(album.count))}});
  const PhotoSelection selection = controller_.selection();
  QStringList chosen;
  for (const auto& id : selection.albumIds)
    chosen.push_back(qs(id));
  return QVariantMap{{QStringLiteral("wholeSubtitle"), qs(wholeLibrarySubtitle(offered->total))},
                     {QStringLiteral("albums"), albums},
                     {QStringLiteral("whole"), selection.wholeLibrary},
                     {QStringLiteral("chosen"), chosen},
                     {QStringLiteral("icloud"), selection.downloadFromIcloud}};
}

void ApplePhotosSectionModel::choose(bool wholeLibrary, const QStringList& albumIds,
                                     bool downloadFromIcloud) {
  PhotoSelection picked;
  picked.wholeLibrary = wholeLibrary;
  // Album ids passed along with the whole library are dropped: choose(true, {"a1"}, true) hands
  // the controller an empty list.
  if (!wholeLibrary)
    for (const auto& id : albumIds)
      picked.albumIds.push_back(id.toStdString());
  picked.downloadFromIcloud = downloadFromIcloud;
  controller_.choose(picked);
  Q_EMIT changed();
}

QString ApplePhotosSectionModel::icloudSwitchSubtitle(bool on) const {
  // The qualifier is needed: inside the class the bare name finds this method and not the free
  // function.
  return qs(apple_photos::icloudSwitchSubtitle(on));
}

}  // namespace ombrel::apple_photos
