#pragma once

// What the review of removed originals draws, made from the review's state: the headline, tick summary,
// move bar, the tiles of what may go, the rows of what stays, the progress and the result.

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <string>

#include "features/cleanup/screens/cleanup_review.h"

namespace ombrel::cleanup {

QVariantMap cleanupReviewView(const ReviewState& state, const std::vector<FreeItem>& shown,
                              const std::vector<FreeItem>& selected);
std::string_view reviewAgeLabel(std::optional<int> days);

class CleanupReviewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap view READ view NOTIFY changed)

 public:
  explicit CleanupReviewModel(CleanupReview& review);

  QVariantMap view() const { return view_; }

  Q_INVOKABLE void load();
  Q_INVOKABLE void toggle(int index);
  Q_INVOKABLE void tickAll();
  Q_INVOKABLE void setFilter(const QString& text);
  Q_INVOKABLE void setSort(int sort);
  // The age limit in days; 0 clears it.
  Q_INVOKABLE void setOlderThan(int days);
  // "Older than 30 days", "Older than a year", else "Any age".
  Q_INVOKABLE QString ageLabel(int days) const;
  // Only a phone's review of its own photos offers the age limit.
  void setAgeOffered(bool offered);
  Q_INVOKABLE void cancel();
  Q_INVOKABLE QVariantMap runQuestion() const;
  Q_INVOKABLE void run();
  Q_INVOKABLE void undo();
  Q_INVOKABLE QVariantList emptyFolderRows() const;
  Q_INVOKABLE QString emptyFoldersQuestion(int n) const;
  Q_INVOKABLE void trashEmptyFolders(const QStringList& paths);
  Q_INVOKABLE void leave();
  // "finder", "open" or "copy" on an item's path; false when nothing took it.
  Q_INVOKABLE bool fileAction(const QString& action, const QString& path);

  using FileOpener = std::function<bool(const std::string& action, const std::string& path)>;
  void setFileOpener(FileOpener opener) { opener_ = std::move(opener); }
  void setCopy(std::function<void(const std::string&)> copy) { copy_ = std::move(copy); }

 Q_SIGNALS:
  void changed();

 private:
  void refresh();

  CleanupReview& review_;
  FileOpener opener_;
  std::function<void(const std::string&)> copy_;
  std::vector<FreeItem> shown_;
  QVariantMap view_;
  bool ageOffered_ = false;
};

}  // namespace ombrel::cleanup
