#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QRectF>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "features/timeline/bars/photo_menu_model.h"
#include "features/timeline/model/viewer_args.h"
#include "features/viewer/rules/viewer_rules.h"
#include "features/viewer/screen/info_panel.h"
#include "features/viewer/screen/viewer_page.h"
#include "features/viewer/screen/viewer_services.h"
#include "features/viewer/video/video_page.h"

namespace ombrel::viewer {

// The viewer screen's model: a grid hands it the ids to open with and pushes "/viewer"; the screen takes
// them once. The services are read when a screen opens, so they follow the unlocked library.
class ViewerLauncher : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app's wiring")

 public:
  using RouteArgs = std::function<std::optional<ViewerArgs>(const std::string& pageKey)>;
  explicit ViewerLauncher(std::function<ViewerServices()> services, RouteArgs routeArgs = {},
                          QObject* parent = nullptr);
  // Args for the next screen that opens without route args of its own.
  void open(ViewerArgs args);
  bool hasPending() const { return pending_.has_value(); }
  std::optional<ViewerArgs> take();
  // The args the route's page was pushed with.
  std::optional<ViewerArgs> argsOfPage(const std::string& pageKey) const;
  ViewerServices services() const { return services_ ? services_() : ViewerServices{}; }

 private:
  std::function<ViewerServices()> services_;
  RouteArgs routeArgs_;
  std::optional<ViewerArgs> pending_;
};

// The state of one open viewer: the ids it pages over and the current one, the item's bars and title,
// its keys and commands. The pages it keeps are the current one and its two neighbours.
class ViewerController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QObject* launcher READ launcher WRITE setLauncher NOTIFY launcherChanged)
  // The key of the route page the screen shows; its args come with it.
  Q_PROPERTY(QString pageKey READ pageKey WRITE setPageKey NOTIFY launcherChanged)
  Q_PROPERTY(QStringList ids READ ids NOTIFY idsChanged)
  Q_PROPERTY(int count READ count NOTIFY idsChanged)
  Q_PROPERTY(int index READ index NOTIFY indexChanged)
  Q_PROPERTY(int pagesRevision READ pagesRevision NOTIFY pagesChanged)
  Q_PROPERTY(QString currentId READ currentId NOTIFY indexChanged)
  // The album the viewer pages through; empty for other scopes.
  Q_PROPERTY(QString scopeCollectionId READ scopeCollectionId NOTIFY idsChanged)
  Q_PROPERTY(bool chromeVisible READ chromeVisible NOTIFY chromeVisibleChanged)
  Q_PROPERTY(bool zoomed READ zoomed WRITE setZoomed NOTIFY zoomedChanged)
  Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
  Q_PROPERTY(double windowHeight READ windowHeight WRITE setWindowHeight NOTIFY layoutChanged)
  Q_PROPERTY(QString barLayout READ barLayout NOTIFY layoutChanged)
  Q_PROPERTY(double barHeight READ barHeight NOTIFY layoutChanged)
  Q_PROPERTY(QString title READ title NOTIFY itemChanged)
  Q_PROPERTY(QString titleDetails READ titleDetailsText NOTIFY itemChanged)
  Q_PROPERTY(QString positionText READ positionTextValue NOTIFY itemChanged)
  Q_PROPERTY(QVariantList topButtons READ topButtons NOTIFY itemChanged)
  Q_PROPERTY(QVariantList bottomButtons READ bottomButtons NOTIFY itemChanged)
  Q_PROPERTY(bool videoItem READ videoItem NOTIFY itemChanged)
  // The opened grid cell's rectangle in the window, which the picture flies from; empty for none.
  Q_PROPERTY(QRectF heroFrom READ heroFrom NOTIFY idsChanged)
  // For a file waiting to upload: what the bottom bar says of it; else empty.
  Q_PROPERTY(QString waitingText READ waitingTextValue NOTIFY itemChanged)
  // The menu bar's photo commands that act on the item shown.
  Q_PROPERTY(QList<int> enabledCommands READ enabledCommands NOTIFY itemChanged)
  // The info panel of the item shown: the inspector beside the pages on wide windows, else a sheet.
  Q_PROPERTY(QObject* info READ infoObject NOTIFY idsChanged)
  Q_PROPERTY(bool inspectorShown READ inspectorShown NOTIFY inspectorChanged)
  // The context menu of the item shown.
  Q_PROPERTY(QObject* menu READ menuObject NOTIFY idsChanged)
  // The rows of the "Show it in" sheet: icon, title and subtitle of each place.
  Q_PROPERTY(QVariantList showInPlaces READ showInPlaces NOTIFY showInPlacesChanged)
  // The frames of the shown item's burst, newest first (empty when none are known), and which of them are
  // merged photos.
  Q_PROPERTY(QStringList burstFrames READ burstFramesList NOTIFY burstChanged)
  Q_PROPERTY(QStringList burstMerged READ burstMergedList NOTIFY burstChanged)

 public:
  explicit ViewerController(QObject* parent = nullptr);
  ~ViewerController() override;

  // Opens on the args with the services (the launcher's way, and the tests').
  void start(ViewerArgs args, ViewerServices services);

  QObject* launcher() const { return launcher_; }
  void setLauncher(QObject* launcher);
  QString pageKey() const { return pageKey_; }
  void setPageKey(const QString& pageKey);
  QStringList ids() const;
  int count() const { return ids_.size(); }
  int index() const { return ids_.index(); }
  int pagesRevision() const { return pagesRevision_; }
  QString currentId() const { return QString::fromStdString(ids_.current().value_or("")); }
  QString scopeCollectionId() const {
    return QString::fromStdString(args_.scope.collectionId().value_or(""));
  }
  bool chromeVisible() const { return chromeVisible_; }
  bool zoomed() const { return zoomed_; }
  void setZoomed(bool zoomed);
  double windowWidth() const { return windowWidth_; }
  void setWindowWidth(double width);
  double windowHeight() const { return windowHeight_; }
  void setWindowHeight(double height);
  QString barLayout() const;
  double barHeight() const;
  QString title() const;
  QString titleDetailsText() const;
  QString positionTextValue() const;
  QVariantList topButtons() const;
  QVariantList bottomButtons() const;
  bool videoItem() const { return currentItem().video; }
  QString waitingTextValue() const;
  QRectF heroFrom() const;
  // Where the grid shows the id's cell in the window now, empty when not in view: the picture flies back
  // there.
  Q_INVOKABLE QRectF cellOf(const QString& id) const;
  // The grid leaves the id's cell empty while the picture flies over it; an empty id shows it again.
  Q_INVOKABLE void setFlight(const QString& id);
  ViewerItem currentItem() const;
  QObject* infoObject() const { return info_; }
  InfoPanel* info() const { return info_; }
  // The inspector is open and the window wide enough for it.
  bool inspectorShown() const;
  // Whether the inspector is open, kept while the app runs: it starts closed.
  static bool inspectorOpen();
  static void setInspectorOpen(bool open);
  const std::map<std::string, ViewerPage*>& pages() const { return pages_; }

  // The page of an id near the current one; null for one farther away. A video's is its poster.
  Q_INVOKABLE ombrel::viewer::ViewerPage* pageFor(const QString& id);
  // The video page of a video near the current one; null for a photo or one farther away.
  Q_INVOKABLE QObject* videoFor(const QString& id);
  VideoPage* videoPageFor(const std::string& id) const;
  // The current photo's page when the photo has a motion clip.
  ViewerPage* currentClipPage() const;
  // The page view settled on a page.
  Q_INVOKABLE void setCurrentFromView(int index);
  Q_INVOKABLE void step(int delta);
  Q_INVOKABLE void goTo(int position);
  Q_INVOKABLE void toggleChrome();
  // A key of the viewer; true when it was taken.
  Q_INVOKABLE bool handleKey(int key, int modifiers, const QString& text, bool autoRepeat);
  QList<int> enabledCommands() const;
  // A photo command of the menu bar.
  Q_INVOKABLE void runMenuCommand(int command);
  // A bar button by its name.
  Q_INVOKABLE void trigger(const QString& name);
  // "Delete permanently?" was confirmed for the id.
  Q_INVOKABLE void confirmDelete(const QString& id);
  // The info toggle: the inspector on a wide window, else the sheet.
  Q_INVOKABLE void showInfo();
  // The photo editor on the item shown, when the app has one.
  Q_INVOKABLE void openEditor();
  // A grid opened the viewer for a file's info: the inspector opens on a wide window, the sheet on a
  // narrow one.
  void openInfoAtStart();

  QObject* menuObject() const { return menu_; }
  PhotoMenuModel* menu() const { return menu_; }
  // Opens the context menu of the item shown at a position in global coordinates.
  Q_INVOKABLE void showMenu(QPointF globalPosition);
  // The secondary button over the pages: a release near its press opens the menu there.
  Q_INVOKABLE void secondaryPressed(QPointF globalPosition);
  Q_INVOKABLE void secondaryReleased(QPointF globalPosition);
  Q_INVOKABLE void secondaryCancelled();
  QVariantList showInPlaces() const;
  // The place chosen in the "Show it in" sheet.
  Q_INVOKABLE void chooseShowInPlace(int index);

  // The frames of the shown item's burst, newest first; none outside a burst or where bursts are not
  // shown.
  const std::optional<std::vector<std::string>>& burstFrames() const { return burstFrames_; }
  QStringList burstFramesList() const;
  QStringList burstMergedList() const;

  // Drops an id (the list never re-reads the library); undo puts it back at its old position.
  void removeId(const std::string& id);
  void insertId(const std::string& id, int position);

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void launcherChanged();
  void idsChanged();
  void indexChanged();
  void pagesChanged();
  void chromeVisibleChanged();
  void zoomedChanged();
  void layoutChanged();
  void itemChanged();
  // The screen closes (router pop).
  void closeRequested();
  // 0: back to rest, 1: zoom to the original's pixels.
  void zoomRequested(int zoom);
  void confirmDeleteRequested(const QString& id, const QString& title, const QString& text);
  void inspectorChanged();
  // The window is too narrow for the inspector: the info sheet opens over the viewer.
  void infoSheetRequested();
  // The inspector closed: keys go back to the viewer.
  void viewerFocusRequested();
  void showInPlacesChanged();
  // Several places show the item: the "Show it in" sheet asks which.
  void showInSheetRequested();
  void burstChanged();

 private:
  class MenuSite;

  void tryStart();
  void runCommand(ViewerAction action, std::optional<int> stars);
  QCoro::Task<> act(ViewerAction action, std::string id, int position, std::optional<int> stars);
  QCoro::Task<> deleteForGood(std::string id);
  QCoro::Task<> setFlag(std::string id, bool hiddenFlag, bool value);
  QCoro::Task<> showIn(std::string id);
  PhotoMenuHandlers menuHandlers(const std::string& id);
  // Runs an action on an id the menu was opened for, while the list still holds it.
  void runOn(const std::string& id, ViewerAction action);
  void pauseVideoOf(const std::string& id);
  QCoro::Task<> enhance(std::string id);
  QCoro::Task<> loadName(std::string id);
  void moved();
  void keepPages();
  bool runVideoKey(ViewerKeyAction action);
  void dropGone();
  std::function<void()> undoHook(const std::string& id, int position);
  TopBarState topState() const;
  // Reads the shown item's burst again; tells only when its frames or merged photos changed.
  void updateBurst();
  // The burst screen on the frames, oldest first; nothing for fewer than two.
  void compareBurst(std::vector<std::string> frames);
  // After the burst screen's decision: the trashed frames leave the pages and the kept one shows; answers
  // the action that puts them back where they were.
  std::function<void()> afterBurst(const std::vector<std::string>& trashed, const std::string& kept);
  void mergeBurst(std::vector<std::string> frames, std::optional<std::string> reference);

  QPointer<QObject> launcher_;
  QString pageKey_;
  bool complete_ = false;
  bool started_ = false;
  ViewerArgs args_;
  ViewerServices services_;
  std::shared_ptr<ViewerEntries> entries_;
  ViewerIds ids_{{}, 0};
  std::map<std::string, TimelineEntry> known_;
  // The files whose enhance runs: one run per file at a time.
  std::set<std::string> enhancing_;
  // File names from the details, asked once per id.
  std::map<std::string, std::string> names_;
  std::set<std::string> askedNames_;
  // Children of the controller, so QML never takes them over.
  std::map<std::string, ViewerPage*> pages_;
  std::map<std::string, VideoPage*> videos_;
  InfoPanel* info_ = nullptr;
  std::unique_ptr<MenuSite> menuSite_;
  PhotoMenuModel* menu_ = nullptr;
  SecondaryClick secondaryClick_;
  // The places the "Show it in" sheet offers, for that id.
  std::string showInId_;
  std::vector<PhotoPlace> showInPlaces_;
  std::optional<std::vector<std::string>> burstFrames_;
  std::vector<std::string> burstMerged_;
  int pagesRevision_ = 0;
  bool chromeVisible_ = true;
  bool zoomed_ = false;
  bool flying_ = false;
  double windowWidth_ = 0;
  double windowHeight_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::viewer
