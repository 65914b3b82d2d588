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
#include "features/cleanup/screens/review_keys.h"

namespace ombrel::cleanup {

QVariantMap cleanupReviewView(const ReviewState& state, const std::vector<FreeItem>& shown,
                              const std::vector<FreeItem>& selected);
std::string_view reviewAgeLabel(std::optional<int> days);

class CleanupReviewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap view READ view NOTIFY changed)
  Q_PROPERTY(int cursor READ cursor NOTIFY cursorChanged)
  Q_PROPERTY(bool cursorShown READ cursorShown NOTIFY cursorChanged)
  // The grid's width as laid out; its columns and tile side follow from it.
  Q_PROPERTY(double gridWidth READ gridWidth WRITE setGridWidth NOTIFY gridChanged)
  Q_PROPERTY(int columns READ columns NOTIFY gridChanged)
  Q_PROPERTY(double tileExtent READ tileExtent NOTIFY gridChanged)

 public:
  explicit CleanupReviewModel(CleanupReview& review);

  QVariantMap view() const { return view_; }
  int cursor() const { return cursor_; }
  bool cursorShown() const { return cursorShown_; }
  double gridWidth() const { return gridWidth_; }
  void setGridWidth(double width);
  int columns() const { return grid_.columns; }
  double tileExtent() const { return grid_.tileExtent; }

  // The page's keys: true when handled. `typing` while the name filter has the keys.
  Q_INVOKABLE bool key(int key, int modifiers, bool typing);
  // A click on a tile: the cursor goes there, hidden, and the tile's tick flips.
  Q_INVOKABLE void tapTile(int index);
  // The list offset that shows the cursor's row, or -1 when it shows already.
  Q_INVOKABLE double scrollFor(double gridTop, double offset, double viewport, double maxOffset) const;

  Q_INVOKABLE void load();
  Q_INVOKABLE void toggle(int index);
  Q_INVOKABLE void tickAll();
  void tickAll(bool value);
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
  void cursorChanged();
  void gridChanged();
  // The cursor moved: the list brings its row into view.
  void cursorMoved();
  // The question before a run, as the move bar's button asks it.
  void askRun();
  void focusFilter();
  // The keys go back from the filter to the page.
  void focusPage();

 private:
  void refresh();
  void setCursor(int cursor, bool shown);

  CleanupReview& review_;
  FileOpener opener_;
  std::function<void(const std::string&)> copy_;
  std::vector<FreeItem> shown_;
  QVariantMap view_;
  bool ageOffered_ = false;
  int cursor_ = 0;
  bool cursorShown_ = false;
  double gridWidth_ = 0;
  ReviewGrid grid_;
};

}  // namespace ombrel::cleanup
