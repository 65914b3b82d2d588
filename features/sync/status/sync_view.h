/*
 * Exposes two plain look values to QML as read-only properties. The getters convert fields of the
 * stored looks and work nothing out from the status, so what QML reads between two changed signals
 * stays consistent. New input comes in through the two setters and refresh(), and user actions
 * leave through the seams and openRequested.
 */
#pragma once

// The sync row of the settings and the sync section of the activity page, found by name ("SyncRow",
// "SyncDetailsSection"): one view object over the sync service's status.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

#include "core_base/src/clock.h"
#include "features/sync/status/sync_views.h"

namespace ombrel {

// All properties share the one changed signal, so a difference in a single field makes QML read
// the others again too. A new property has to be backed by a field of the row or details look, or
// rebuild() will not notice its change.
class SyncView : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString rowKind READ rowKind NOTIFY changed)
  Q_PROPERTY(QString rowTitle READ rowTitle NOTIFY changed)
  Q_PROPERTY(int rowTitleLines READ rowTitleLines NOTIFY changed)
  Q_PROPERTY(QString rowIcon READ rowIcon NOTIFY changed)
  Q_PROPERTY(bool rowIconError READ rowIconError NOTIFY changed)
  Q_PROPERTY(bool rowIconPrimary READ rowIconPrimary NOTIFY changed)
  Q_PROPERTY(QString rowSubtitle READ rowSubtitle NOTIFY changed)
  Q_PROPERTY(int rowSubtitleLines READ rowSubtitleLines NOTIFY changed)
  Q_PROPERTY(bool rowSubtitleError READ rowSubtitleError NOTIFY changed)
  Q_PROPERTY(bool rowSubtitleSelectable READ rowSubtitleSelectable NOTIFY changed)
  Q_PROPERTY(QString rowValue READ rowValue NOTIFY changed)
  // Negative: no bar.
  Q_PROPERTY(double rowFraction READ rowFraction NOTIFY changed)
  Q_PROPERTY(bool rowTappable READ rowTappable NOTIFY changed)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
  Q_PROPERTY(QString statusKey READ statusKey NOTIFY changed)
  Q_PROPERTY(QString resumedNote READ resumedNote NOTIFY changed)
  Q_PROPERTY(double fraction READ fraction NOTIFY changed)
  Q_PROPERTY(QStringList smallLines READ smallLines NOTIFY changed)
  // Each {name, batches}.
  Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
  Q_PROPERTY(QString problem READ problem NOTIFY changed)
  Q_PROPERTY(bool offerSyncNow READ offerSyncNow NOTIFY changed)

 public:
  // Each seam may stay empty: without requestSync a sync request does nothing, without problem the
  // plain sentence is used, and without deviceName a device is called "Another device".
  struct Seams {
    std::function<void()> requestSync;
    SyncProblemWords problem;
    SyncDeviceName deviceName;
    // Not owned: a clock given here has to outlive the view, which asks it at each rebuild.
    Clock* clock = nullptr;  // none: the system clock
  };
  explicit SyncView(Seams seams, QObject* parent = nullptr);

  // Replaces the whole status; none brings back the look from before the first status, with the
  // details hidden.
  void setStatus(const std::optional<SyncStatus>& status);
  // While a sentence is set, the row shows "Sync unavailable" whatever the status says; none lifts
  // it. The details section does not depend on it.
  void setStreamFailure(const std::optional<std::string>& sentence);
  // Made again from the last status: the relative times move on, the device names arrive.
  void refresh();

  // The references stay valid for the view's lifetime, but their contents change with the next
  // rebuild that finds a difference.
  const SyncRowLook& row() const { return row_; }
  const SyncDetailsLook& details() const { return details_; }

  QString rowKind() const { return text(row_.kind); }
  QString rowTitle() const { return text(row_.title); }
  int rowTitleLines() const { return row_.titleLines; }
  QString rowIcon() const { return text(row_.icon); }
  bool rowIconError() const { return row_.iconError; }
  bool rowIconPrimary() const { return row_.iconPrimary; }
  QString rowSubtitle() const { return text(row_.subtitle); }
  int rowSubtitleLines() const { return row_.subtitleLines; }
  bool rowSubtitleError() const { return row_.subtitleError; }
  bool rowSubtitleSelectable() const { return row_.subtitleSelectable; }
  QString rowValue() const { return text(row_.value); }
  // A double property cannot be empty, so -1.0 stands for no bar, while 0.0 is a real bar at its
  // start.
  double rowFraction() const { return row_.fraction.value_or(-1.0); }
  bool rowTappable() const { return row_.tap != SyncRowTap::none; }
  bool shown() const { return details_.shown; }
  bool running() const { return details_.running; }
  QString statusLine() const { return text(details_.statusLine); }
  QString statusKey() const { return text(details_.statusKey); }
  QString resumedNote() const { return text(details_.resumedNote); }
  // The same -1.0 for none as in rowFraction.
  double fraction() const { return details_.fraction.value_or(-1.0); }
  QStringList smallLines() const;
  QVariantList devices() const;
  QString problem() const { return text(details_.problem); }
  bool offerSyncNow() const { return details_.offerSyncNow; }

  Q_INVOKABLE void rowTapped();
  Q_INVOKABLE void syncNow();

 Q_SIGNALS:
  void changed();
  // A tap on the row while a round runs: the settings open the activity page.
  void openRequested();

 private:
  // Reads the string as UTF-8, as fromStdString does.
  static QString text(const std::string& value) { return QString::fromStdString(value); }
  void rebuild();

  Seams seams_;
  // Kept so that refresh() can build the looks again at a later time without a new status.
  std::optional<SyncStatus> status_;
  std::optional<std::string> failure_;
  SyncRowLook row_;
  SyncDetailsLook details_;
};

}  // namespace ombrel
