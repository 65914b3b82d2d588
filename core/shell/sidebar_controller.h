#pragma once

// The sidebar's state for its QML: rows and their marks, the keyboard cursor with its resting preview, the
// keyboard hold, the expanded albums, and the width with its drag edge. The views only draw it.

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/ui_timers.h"
#include "core/shell/sidebar_album_rows.h"
#include "core/shell/sidebar_albums.h"
#include "core/shell/sidebar_keys.h"
#include "core/shell/sidebar_places.h"
#include "core/shell/sidebar_resize.h"

namespace ombrel {

class SidebarController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the shell")
  Q_PROPERTY(QString location READ location NOTIFY changed)
  Q_PROPERTY(QVariantList places READ places NOTIFY changed)
  Q_PROPERTY(QVariantList manage READ manage NOTIFY changed)
  Q_PROPERTY(SidebarAlbumRows* albumRows READ albumRowsModel CONSTANT)
  Q_PROPERTY(bool albumsLoaded READ albumsLoaded NOTIFY changed)
  Q_PROPERTY(bool albumsHeaderSelected READ albumsHeaderSelected NOTIFY changed)
  Q_PROPERTY(bool albumsHeaderCursor READ albumsHeaderCursor NOTIFY changed)
  Q_PROPERTY(bool settingsSelected READ settingsSelected NOTIFY changed)
  Q_PROPERTY(bool settingsCursor READ settingsCursor NOTIFY changed)
  Q_PROPERTY(bool reviewDot READ reviewDot NOTIFY changed)
  Q_PROPERTY(bool settingsDot READ settingsDot NOTIFY changed)
  Q_PROPERTY(bool hold READ hold NOTIFY changed)
  Q_PROPERTY(bool showsSidebar READ showsSidebar NOTIFY layoutChanged)
  Q_PROPERTY(double sidebarWidth READ sidebarWidth NOTIFY layoutChanged)
  Q_PROPERTY(bool edge READ edge NOTIFY layoutChanged)

 public:
  struct Seams {
    std::function<void(const std::string& location)> go;
    std::function<void()> search;
    // The stored settings, none while they load; and their write (open, and a width or none).
    std::function<std::optional<SidebarSettings>()> settings;
    std::function<QCoro::Task<>(bool open, std::optional<double> width)> writeSettings;
    // The attention of one source ("failedUploads", "cleanup", "health").
    std::function<bool(const std::string& source)> attention;
    UiTimers* timers = nullptr;  // none: Qt's
  };
  SidebarController(Seams seams, SidebarAlbumSource* albums, QObject* parent = nullptr);
  ~SidebarController() override;

  // The shell's location; decides the cursor, the pending key and the hold.
  Q_INVOKABLE void setLocation(const QString& location);
  Q_INVOKABLE void setWindow(double width, double height);
  // The settings or the attention changed.
  Q_INVOKABLE void refresh();

  QString location() const { return QString::fromStdString(location_); }
  QVariantList places() const { return placeRows(0); }
  QVariantList manage() const { return placeRows(1); }
  // The album rows as plain values, for whoever reads them outside the view.
  QVariantList albumRows() const;
  SidebarAlbumRows* albumRowsModel() const { return rowsModel_.get(); }
  // The album rows are the entries' middle part: one vector holds both.
  size_t albumRowCount() const { return sidebarAlbumEntryCount(entries_); }
  const SidebarNode& albumRow(size_t row) const { return *entries_[kSidebarFirstAlbumEntry + row].node; }
  bool albumSelected(const std::string& id) const;
  bool albumCursor(const std::string& id) const { return showsCursorOn(sidebarAlbumKey(id)); }
  QString albumCountText(const std::string& id) const;
  bool albumWatched(const std::string& id) const { return albums_ && albums_->watched(id); }
  bool albumsLoaded() const { return albumsLoaded_; }
  bool albumsHeaderSelected() const;
  bool albumsHeaderCursor() const { return showsCursorOn(kSidebarAlbumsKey); }
  bool settingsSelected() const;
  bool settingsCursor() const { return showsCursorOn(kSidebarSettingsKey); }
  bool reviewDot() const;
  bool settingsDot() const;
  bool hold() const { return hold_; }
  bool showsSidebar() const { return layout().showsSidebar; }
  double sidebarWidth() const { return layout().width; }
  bool edge() const { return layout().edge; }
  const std::vector<SidebarEntry>& entries() const { return entries_; }
  const std::set<std::string>& expanded() const { return expanded_; }
  std::optional<std::string> cursor() const { return cursor_; }
  std::optional<std::string> pending() const { return pending_; }
  std::optional<double> dragWidth() const { return drag_.width(); }

  // A tap on a row (its key); a chevron's wanted expansion.
  Q_INVOKABLE void activate(const QString& key);
  Q_INVOKABLE void setExpanded(const QString& albumId, bool expanded);
  // Key-down or repeat; true when the sidebar used the key.
  Q_INVOKABLE bool keyPressed(int key, int modifiers, bool repeat);
  Q_INVOKABLE void focusChanged(bool focused);
  Q_INVOKABLE void pointerPressed(bool insideSidebar, bool touch);
  Q_INVOKABLE void searchRequested();
  Q_INVOKABLE void hideSidebar();
  Q_INVOKABLE void showSidebar();
  Q_INVOKABLE void newAlbum();
  // A secondary click on an album row: its menu at the window position, over the row.
  Q_INVOKABLE void albumMenu(const QString& albumId, double x, double y, QObject* row);
  // Ctrl+B: `sidebarHasFocus` tells where the focus is.
  Q_INVOKABLE void toggle(bool sidebarHasFocus);
  // The edge.
  Q_INVOKABLE void dragStarted();
  Q_INVOKABLE void dragMoved(double dx);
  Q_INVOKABLE void dragEnded();
  Q_INVOKABLE void edgeDoubleTapped();
  // Drops.
  Q_INVOKABLE bool acceptsAlbums(const QString& targetAlbumId, const QStringList& dragged) const;
  Q_INVOKABLE void dropAlbums(const QString& targetAlbumId, const QStringList& dragged);
  Q_INVOKABLE void dropPhotos(const QString& targetAlbumId, const QStringList& fileIds);
  // The scroll offset that brings the cursor row into view, or -1.
  Q_INVOKABLE double scrollForCursor(double offset, double viewport) const;

 Q_SIGNALS:
  void changed();
  void layoutChanged();
  // The sidebar takes the keyboard focus, or gives it back to the content.
  void focusRequested();
  void focusReleased();

 private:
  QVariantList placeRows(int group) const;
  bool showsCursorOn(const std::string& key) const;
  std::optional<std::string> rowKey() const;
  size_t cursorIndex() const;
  SidebarLayout layout() const;
  void rebuild();
  // The marks of the rows changed (cursor, selection, focus), not the rows.
  void marks();
  void reveal();
  void restoreExpanded();
  void storeExpanded();
  void moveTo(size_t index);
  void open(const std::string& key);
  void takeHold();
  void releaseHold();
  void stopPreview() { preview_.reset(); }
  QCoro::Task<> write(SidebarWrite change, uint64_t counter);
  UiTimers& timers() const { return seams_.timers ? *seams_.timers : UiTimers::system(); }

  Seams seams_;
  QPointer<SidebarAlbumSource> albums_;
  std::string location_ = "/";
  std::set<std::string> expanded_;
  std::vector<SidebarEntry> entries_;
  bool albumsLoaded_ = false;
  std::optional<std::string> cursor_;
  std::optional<std::string> pending_;
  std::optional<std::string> lastRevealed_;
  bool focused_ = false;
  bool touch_ = false;
  bool hold_ = false;
  bool fits_ = false;
  double windowWidth_ = 0;
  SidebarDrag drag_;
  std::unique_ptr<OneShotTimer> preview_;
  std::unique_ptr<SidebarAlbumRows> rowsModel_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel
