#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/geotag/review/geotag_review.h"

namespace ombrel::geotag {

// What the geotag page reaches outside itself; the app joins these to the index, the writer and the pickers.
struct GeotagDeps {
  // The chosen GPX files' local paths; empty when the person cancelled.
  std::function<QCoro::Task<std::vector<std::string>>()> pickFiles;
  // The candidates of the inputs, read on the index's thread.
  std::function<QCoro::Task<std::vector<GeotagCandidate>>(GeotagInputs inputs)> loadCandidates;
  // The town lookup; may fail (the review then has no towns).
  std::function<QCoro::Task<TownAt>()> towns;
  // An album for the scope, or none when cancelled.
  std::function<QCoro::Task<std::optional<GeotagScope>>(QObject* context)> pickAlbum;
  // Writes the review's places and reports; progress arrives on the UI thread.
  std::function<QCoro::Task<>(GeotagReview review, std::function<void(int)> onProgress)> addPlaces;
  std::function<void(const std::string& text, bool error)> toast;
};

// The geotag page's state: the inputs, the review of them, and the reading and adding under way.
class GeotagModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasTracks READ hasTracks NOTIFY changed)
  Q_PROPERTY(bool reading READ reading NOTIFY changed)
  Q_PROPERTY(bool editable READ editable NOTIFY changed)
  Q_PROPERTY(QVariantList tracks READ tracks NOTIFY changed)
  Q_PROPERTY(QStringList zoneChoices READ zoneChoices CONSTANT)
  Q_PROPERTY(QString zone READ zone NOTIFY changed)
  Q_PROPERTY(QStringList shiftChoices READ shiftChoices CONSTANT)
  Q_PROPERTY(QString shift READ shift NOTIFY changed)
  Q_PROPERTY(QStringList windowChoices READ windowChoices CONSTANT)
  Q_PROPERTY(QString window READ window NOTIFY changed)
  Q_PROPERTY(QStringList modeChoices READ modeChoices CONSTANT)
  Q_PROPERTY(QString mode READ mode NOTIFY changed)
  Q_PROPERTY(QString scope READ scope NOTIFY changed)
  // "none" before the first review, "error", or "value".
  Q_PROPERTY(QString reviewState READ reviewState NOTIFY changed)
  Q_PROPERTY(QVariantList days READ days NOTIFY changed)
  Q_PROPERTY(QString noDaysText READ noDaysText NOTIFY changed)
  Q_PROPERTY(QString unmatched READ unmatched NOTIFY changed)
  Q_PROPERTY(QString barTitle READ barTitle NOTIFY changed)
  Q_PROPERTY(bool adding READ adding NOTIFY changed)
  // 0..1, or -1 while adding with no fixes to count.
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)

 public:
  explicit GeotagModel(GeotagDeps deps, QObject* parent = nullptr);

  const GeotagInputs& inputs() const { return inputs_; }
  const std::optional<GeotagReview>& review() const { return review_; }
  bool computing() const { return computing_; }

  bool hasTracks() const { return !inputs_.tracks.empty(); }
  bool reading() const { return reading_; }
  bool editable() const { return !progress_; }
  bool adding() const { return progress_.has_value(); }
  QVariantList tracks() const;
  QStringList zoneChoices() const;
  QString zone() const;
  QStringList shiftChoices() const;
  QString shift() const;
  QStringList windowChoices() const;
  QString window() const;
  QStringList modeChoices() const;
  QString mode() const;
  QString scope() const;
  QString reviewState() const;
  QVariantList days() const;
  QString noDaysText() const;
  QString unmatched() const;
  QString barTitle() const;
  double progress() const;
  bool canAdd() const;

  // Adds an opened track; false when the same track is open already.
  bool addTrack(OpenTrack track);
  QCoro::Task<> openFilesNow();
  QCoro::Task<> chooseAlbumNow(QObject* context);
  QCoro::Task<> addPlacesNow();

  Q_INVOKABLE void openFiles();
  Q_INVOKABLE void closeTrack(int index);
  Q_INVOKABLE void setZone(const QString& label);
  Q_INVOKABLE void setShift(const QString& label);
  Q_INVOKABLE void setWindow(const QString& label);
  Q_INVOKABLE void setMode(const QString& label);
  Q_INVOKABLE void setEveryPhoto();
  Q_INVOKABLE void chooseAlbum(QObject* context);
  Q_INVOKABLE void addPlaces();

 Q_SIGNALS:
  void changed();

 private:
  void setSettings(const GeotagSettings& settings);
  void inputsChanged();
  QCoro::Task<> recompute(int generation);

  GeotagDeps deps_;
  GeotagInputs inputs_;
  std::optional<GeotagReview> review_;
  bool reviewFailed_ = false;
  bool computing_ = false;
  int generation_ = 0;
  bool reading_ = false;
  std::optional<int> progress_;
};

// "Only the first 500,000 points of this track were read."
std::string truncatedNote();

}  // namespace ombrel::geotag
