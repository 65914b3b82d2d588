/*
 * Holds the state behind the geotag page and turns it into text for display. A change to the
 * tracks, settings or scope goes through inputsChanged, which starts a new recompute and makes any
 * older one stale by raising generation_. Opening files, choosing an album and adding places are
 * coroutines that run on after their starter returns, so each checks through a QPointer that the
 * model still exists before touching it. Once places have been added, the review is made again.
 */
#include "features/geotag/screens/geotag_model.h"

#include <QLocale>
#include <QVariantMap>
#include <filesystem>
#include <typeinfo>

#include "core/async/worker.h"
#include "core/ui/qt_text.h"
#include "core/ui/size_format.h"
#include "core_base/src/log.h"
#include "features/geotag/matching/geotag_labels.h"

namespace ombrel::geotag {
namespace {

// English grouping: "500,000".
std::string grouped(int64_t n) {
  // Commas go in from the right: for 1200 the only one goes in at index 1, giving "1,200". Expects
  // zero or more, since a minus sign would be taken for a digit.
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

// These labels are also what setMode compares against, so display and choice must share them.
const char* const kNearest = "Nearest point";
const char* const kBetween = "Between two points";

}  // namespace

std::string truncatedNote() {
  return "Only the first " + grouped(static_cast<int64_t>(kGpxMaxPoints)) +
         " points of this track were read.";
}

GeotagModel::GeotagModel(GeotagDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

QVariantList GeotagModel::tracks() const {
  QVariantList rows;
  for (const auto& open : inputs_.tracks) {
    QVariantMap row;
    const auto points = static_cast<qlonglong>(open.track->length());
    row[QStringLiteral("name")] = qtext(open.name);
    // The point count follows the user's locale, unlike the day counts, which always use commas.
    row[QStringLiteral("subtitle")] = qtext(trackRangeLabel(*open.track)) + QStringLiteral(", ") +
                                      QLocale().toString(points) +
                                      (points == 1 ? QStringLiteral(" point") : QStringLiteral(" points"));
    rows.push_back(row);
  }
  return rows;
}

QStringList GeotagModel::zoneChoices() const {
  QStringList out;
  // The namespace is needed: inside this class the plain name would find the member function
  // itself.
  for (const auto& zone : geotag::zoneChoices())
    out.push_back(qtext(zoneLabel(zone)));
  return out;
}
QString GeotagModel::zone() const {
  return qtext(zoneLabel(inputs_.settings.zone));
}
QStringList GeotagModel::shiftChoices() const {
  QStringList out;
  for (int shift : clockShiftChoices())
    out.push_back(qtext(shiftLabel(shift)));
  return out;
}
QString GeotagModel::shift() const {
  return qtext(shiftLabel(inputs_.settings.clockShiftMin));
}
QStringList GeotagModel::windowChoices() const {
  QStringList out;
  for (int window : geotag::windowChoices())
    out.push_back(qtext(minutesLabel(window)));
  return out;
}
QString GeotagModel::window() const {
  return qtext(minutesLabel(inputs_.settings.windowMin));
}
QStringList GeotagModel::modeChoices() const {
  return {QLatin1String(kNearest), QLatin1String(kBetween)};
}
QString GeotagModel::mode() const {
  return QLatin1String(inputs_.settings.mode == GeotagMode::nearest ? kNearest : kBetween);
}
QString GeotagModel::scope() const {
  // An album without a stored name is still shown as an album.
  return inputs_.scope.albumId ? qtext(inputs_.scope.albumName.value_or("Album"))
                               : QStringLiteral("In the track's time");
}

QString GeotagModel::reviewState() const {
  // Checked first, because an older review may still be held when a newer one fails.
  if (reviewFailed_) return QStringLiteral("error");
  return review_ ? QStringLiteral("value") : QStringLiteral("none");
}

QVariantList GeotagModel::days() const {
  QVariantList rows;
  if (!review_ || reviewFailed_) return rows;
  for (const auto& day : review_->days) {
    QVariantMap row;
    std::string towns;
    for (const auto& town : day.towns)
      towns += (towns.empty() ? "" : ", ") + town;
    row[QStringLiteral("title")] = qtext(geotagDayTitle(day.dayKey));
    row[QStringLiteral("towns")] = qtext(towns);
    row[QStringLiteral("count")] = qtext(grouped(day.count));
    rows.push_back(row);
  }
  return rows;
}

QString GeotagModel::noDaysText() const {
  // The empty review set when no track is open also passes this test, so the text shows then too.
  if (!review_ || reviewFailed_ || !review_->days.empty()) return {};
  return inputs_.scope.albumId ? QStringLiteral("Nothing in this album to place")
                               : QStringLiteral("No photo without a place in the track's time");
}

QString GeotagModel::unmatched() const {
  if (!review_ || reviewFailed_ || review_->unmatched <= 0) return {};
  return qtext(grouped(review_->unmatched));
}

QString GeotagModel::barTitle() const {
  // Adding outranks matching, and the total is used only when neither is running.
  if (progress_) return QStringLiteral("Adding places");
  if (computing_) return QStringLiteral("Matching");
  const int64_t total = review_ && !reviewFailed_ ? review_->total : 0;
  if (total == 0) return QStringLiteral("No photo to place");
  if (total == 1) return QStringLiteral("1 photo gets a place");
  return qtext(countLabel(total, "photo") + " get a place");
}

double GeotagModel::progress() const {
  if (!progress_) return 0;
  const size_t fixes = review_ ? review_->fixes.size() : 0;
  // Measured against all fixes, hidden halves included, because those are in the review being
  // written: 3 done of 12 gives 0.25. With no fixes, -1 avoids dividing by zero.
  return fixes == 0 ? -1 : static_cast<double>(*progress_) / static_cast<double>(fixes);
}

bool GeotagModel::canAdd() const {
  return !progress_ && !computing_ && !reviewFailed_ && review_ && review_->total > 0;
}

bool GeotagModel::addTrack(OpenTrack track) {
  if (!inputs_.add(std::move(track))) return false;
  inputsChanged();
  return true;
}

void GeotagModel::closeTrack(int index) {
  if (!editable() || index < 0 || index >= static_cast<int>(inputs_.tracks.size())) return;
  inputs_.remove(inputs_.tracks[static_cast<size_t>(index)].track);
  inputsChanged();
}

void GeotagModel::setSettings(const GeotagSettings& settings) {
  // Choosing the value already set starts no new matching.
  if (!editable() || settings == inputs_.settings) return;
  inputs_.settings = settings;
  inputsChanged();
}

// The page hands back the label shown, so the choice is found by building the labels again. An
// unknown label changes nothing.
void GeotagModel::setZone(const QString& label) {
  for (const auto& zone : geotag::zoneChoices())
    if (qtext(zoneLabel(zone)) == label) return setSettings(inputs_.settings.copyWith(zone));
}
void GeotagModel::setShift(const QString& label) {
  // Arguments left as nullopt keep their present value, so only the shift changes.
  for (int shift : clockShiftChoices())
    if (qtext(shiftLabel(shift)) == label) return setSettings(inputs_.settings.copyWith(std::nullopt, shift));
}
void GeotagModel::setWindow(const QString& label) {
  for (int window : geotag::windowChoices())
    if (qtext(minutesLabel(window)) == label)
      return setSettings(inputs_.settings.copyWith(std::nullopt, std::nullopt, window));
}
void GeotagModel::setMode(const QString& label) {
  // Any label other than the nearest one selects the mode between points.
  const GeotagMode mode = label == QLatin1String(kNearest) ? GeotagMode::nearest : GeotagMode::between;
  setSettings(inputs_.settings.copyWith(std::nullopt, std::nullopt, std::nullopt, mode));
}

void GeotagModel::setEveryPhoto() {
  if (!editable() || !inputs_.scope.albumId) return;
  inputs_.scope = GeotagScope{};
  inputsChanged();
}

void GeotagModel::inputsChanged() {
  reviewFailed_ = false;
  // Raised even when no track is left, so that a recompute still waiting cannot put its result
  // over the empty review.
  const int generation = ++generation_;
  if (inputs_.tracks.empty()) {
    // An empty review rather than none: reviewState then says "value".
    review_ = GeotagReview{};
    computing_ = false;
    Q_EMIT changed();
    return;
  }
  computing_ = true;
  Q_EMIT changed();
  recompute(generation);
}

QCoro::Task<> GeotagModel::recompute(int generation) {
  QPointer<GeotagModel> self(this);
  // A copy, so that loading and matching use the same inputs even if the user changes them during
  // the waits.
  const GeotagInputs inputs = inputs_;
  try {
    auto loading = deps_.loadCandidates(inputs);
    auto candidates = co_await std::move(loading);
    // The pointer is tested first, since generation_ belongs to the model. A stale run leaves
    // computing_ alone, because the newer run will clear it.
    if (!self || generation != generation_) co_return;
    TownAt townAt;
    // A failure to get the town table costs only the names: townAt stays empty and the review is
    // made without towns. An error thrown by townAt during the matching does fail the review.
    try {
      if (deps_.towns) {
        auto towns = deps_.towns();
        townAt = co_await std::move(towns);
      }
    } catch (const std::exception& error) {
      logMessage(LogLevel::info, "geotag",
                 std::string("no town names for the review: ") + typeid(error).name());
    }
    if (!self || generation != generation_) co_return;
    review_ = buildReview(candidates, inputs, townAt);
    reviewFailed_ = false;
  } catch (const std::exception& error) {
    if (!self || generation != generation_) co_return;
    logMessage(LogLevel::warning, "geotag", "the review failed", error.what());
    // review_ keeps its older value, but the page's getters ignore it while this flag is set.
    reviewFailed_ = true;
  }
  computing_ = false;
  Q_EMIT changed();
}

void GeotagModel::openFiles() {
  if (reading_ || !editable()) return;
  openFilesNow();
}

QCoro::Task<> GeotagModel::openFilesNow() {
  QPointer<GeotagModel> self(this);
  std::vector<std::string> paths;
  if (deps_.pickFiles) {
    auto picking = deps_.pickFiles();
    paths = co_await std::move(picking);
  }
  // Cancelling or having no chooser ends here, before the page is told that reading has begun.
  if (!self || paths.empty()) co_return;
  reading_ = true;
  Q_EMIT changed();
  for (const auto& path : paths) {
    // Each file has its own try, so a bad one gives a notice and the next is still read.
    try {
      // Checked before any work is handed to the worker, so a refused file is never parsed.
      checkTrackSize(path);
      auto work = onWorker([path] { return readTrackFile(path); });
      OpenTrack track = co_await std::move(work);
      if (!self) co_return;
      // Read now, because the track is moved away in the next step.
      const bool truncated = track.track->truncated;
      if (!addTrack(std::move(track))) {
        deps_.toast("That track is open already.", false);
      } else if (truncated) {
        deps_.toast(truncatedNote(), false);
      }
    } catch (const GpxProblem& problem) {
      if (!self) co_return;
      // A GpxProblem carries words fit for the user; other errors get a general text, with their
      // details in the log.
      deps_.toast(problem.message(), true);
    } catch (const std::exception& error) {
      if (!self) co_return;
      logMessage(LogLevel::warning, "geotag", std::string("reading a track failed: ") + typeid(error).name(),
                 error.what());
      deps_.toast("This file could not be read.", true);
    }
  }
  if (!self) co_return;
  reading_ = false;
  Q_EMIT changed();
}

void GeotagModel::chooseAlbum(QObject* context) {
  if (!editable()) return;
  chooseAlbumNow(context);
}

QCoro::Task<> GeotagModel::chooseAlbumNow(QObject* context) {
  QPointer<GeotagModel> self(this);
  if (!deps_.pickAlbum) co_return;
  auto picking = deps_.pickAlbum(context);
  auto scope = co_await std::move(picking);
  // Asked again after the wait, as the state may have changed while the album picker was open. No
  // scope means no choice was made, and the old one stays.
  if (!self || !scope || !editable()) co_return;
  inputs_.scope = *scope;
  inputsChanged();
}

void GeotagModel::addPlaces() {
  if (!canAdd()) return;
  addPlacesNow();
}

QCoro::Task<> GeotagModel::addPlacesNow() {
  if (!review_ || reviewFailed_ || !deps_.addPlaces) co_return;
  QPointer<GeotagModel> self(this);
  // Set before the work starts, which makes canAdd false and so refuses a second press.
  progress_ = 0;
  Q_EMIT changed();
  // The callback holds the guarded pointer, as progress can still be reported after the page has
  // closed.
  auto run = deps_.addPlaces(*review_, [self](int done) {
    if (!self) return;
    self->progress_ = done;
    Q_EMIT self->changed();
  });
  try {
    co_await std::move(run);
  } catch (const std::exception& error) {
    // A failure does not end the method: some places may have been written by then, so the review
    // is made again in either case.
    logMessage(LogLevel::warning, "geotag", "adding places failed", error.what());
  }
  if (!self) co_return;
  // Cleared before the new matching starts, or barTitle would go on saying "Adding places".
  progress_.reset();
  // The photos that got a place drop out of the next review.
  inputsChanged();
}

}  // namespace ombrel::geotag
