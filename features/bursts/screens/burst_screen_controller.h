#pragma once

// The burst screen's controller: watches the frames and their looks, keeps the screen's state, and gives
// the panes, bars and row of frames what they show. The toolkit only lays it out.

#include <qcoro/qcorotask.h>

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantAnimation>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/ui_timers.h"
#include "features/bursts/decisions/burst_apply.h"
#include "features/bursts/screens/burst_originals.h"
#include "features/bursts/screens/burst_screen_state.h"
#include "features/library/thumbs/thumb_source.h"

namespace ombrel::bursts {

// The "/burst" route's argument.
struct BurstArgs {
  std::vector<std::string> files;
  bool picked = false;
  std::optional<std::set<std::string>> kept;
  BurstApplied onApplied;
};

// The looks of a burst's frames and whether every frame's faces are known.
struct BurstLooks {
  FrameLooks looks;
  bool facesKnown = false;
};

// What the screen reads and calls; the app joins them to the library, tests to fakes.
struct BurstServices {
  // An answer, or a failure (none). The returned handle keeps the watch alive.
  using Watch = std::function<std::shared_ptr<void>(
      const std::string& key, std::function<void(std::optional<std::vector<BurstShot>>)> onShots)>;
  using WatchLooks = std::function<std::shared_ptr<void>(
      const std::string& key, std::function<void(std::optional<BurstLooks>)> onLooks)>;
  Watch shots;
  // None: the looks are never measured and the screen does without them.
  WatchLooks looks;
  std::shared_ptr<MediaFetcher> fetcher;
  UiTimers* timers = nullptr;
  std::function<QCoro::Task<bool>(QPointer<QObject> context, std::vector<std::string> ids)> confirmTrash;
  std::function<QCoro::Task<bool>(std::set<std::string> kept, BurstApplied onApplied, bool picked,
                                  std::vector<BurstShot> frames, std::string suggested)>
      apply;
  std::function<void(std::vector<std::string> ids, std::optional<std::string> reference)> merge;
  std::function<void(const std::string& text)> toast;
  std::function<void()> leave;
  // "d MMM yyyy, HH:mm" or "d MMM yyyy" of a frame's capture, at the wall clock where it was taken.
  std::function<std::string(const BurstShot& shot, bool withTime)> captureDate;
  // Twice the largest display's long side in device pixels, at most 4096.
  int displayDecodeEdge = 4096;
  // The files' edits and quarter turns as the grid and the viewer draw them; none: every frame plain.
  std::shared_ptr<library::ThumbSource> facts;
};

// Registered as the screen's model: makes the services and finds a page's argument.
class BurstLauncher : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app's wiring")

 public:
  using RouteArgs = std::function<std::optional<BurstArgs>(const std::string& pageKey)>;
  BurstLauncher(std::function<BurstServices()> services, RouteArgs args, QObject* parent = nullptr)
      : QObject(parent), services_(std::move(services)), args_(std::move(args)) {}
  BurstServices services() const { return services_ ? services_() : BurstServices{}; }
  std::optional<BurstArgs> argsOf(const std::string& pageKey) const {
    return args_ ? args_(pageKey) : std::nullopt;
  }

 private:
  std::function<BurstServices()> services_;
  RouteArgs args_;
};

class BurstScreenController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QObject* launcher READ launcher WRITE setLauncher NOTIFY launcherChanged)
  Q_PROPERTY(QString pageKey READ pageKey WRITE setPageKey NOTIFY launcherChanged)
  Q_PROPERTY(double areaWidth READ areaWidth WRITE setAreaWidth NOTIFY changed)
  Q_PROPERTY(double areaHeight READ areaHeight WRITE setAreaHeight NOTIFY changed)
  Q_PROPERTY(bool wide READ wide WRITE setWide NOTIFY changed)
  Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY changed)
  Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY changed)
  Q_PROPERTY(double devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio NOTIFY changed)
  // "loading", "failed", "tooFew" or "comparing".
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
  Q_PROPERTY(QString emptyBody READ emptyBody NOTIFY changed)
  Q_PROPERTY(bool comparisonShown READ comparisonShown NOTIFY changed)
  Q_PROPERTY(bool twoPanes READ twoPanes NOTIFY changed)
  Q_PROPERTY(bool highlightA READ highlightA NOTIFY changed)
  // As plain variants, so that QML reads each list once as an array of its own: a list property would be
  // read again on every index.
  Q_PROPERTY(QVariant sides READ sidesValue NOTIFY changed)
  Q_PROPERTY(QVariant tiles READ tilesValue NOTIFY changed)
  Q_PROPERTY(QString applyText READ applyText NOTIFY changed)
  Q_PROPERTY(QString applyLabel READ applyLabel NOTIFY changed)
  Q_PROPERTY(bool everyKept READ everyKept NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool canMerge READ canMerge NOTIFY changed)
  Q_PROPERTY(QString legendIntro READ legendIntro NOTIFY changed)
  Q_PROPERTY(QVariantList legend READ legend NOTIFY changed)
  Q_PROPERTY(bool zoomChipShown READ zoomChipShown NOTIFY viewChanged)
  Q_PROPERTY(bool zoomChipEnabled READ zoomChipEnabled NOTIFY viewChanged)
  Q_PROPERTY(QString zoomLabel READ zoomLabel NOTIFY viewChanged)
  Q_PROPERTY(QString zoomTooltip READ zoomTooltip NOTIFY viewChanged)
  Q_PROPERTY(QString layoutTooltipOne READ layoutTooltipOne NOTIFY changed)
  Q_PROPERTY(QString layoutTooltipTwo READ layoutTooltipTwo NOTIFY changed)
  Q_PROPERTY(QString narrowLayoutTooltip READ narrowLayoutTooltip NOTIFY changed)
  // Bumped on every change, for bindings that call picture().
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  Q_PROPERTY(int viewRevision READ viewRevision NOTIFY viewChanged)

 public:
  explicit BurstScreenController(QObject* parent = nullptr);
  // Tests and the launcher: starts at once.
  BurstScreenController(BurstServices services, BurstArgs args, QObject* parent = nullptr);
  ~BurstScreenController() override;

  void classBegin() override {}
  void componentComplete() override;

  QObject* launcher() const { return launcher_; }
  void setLauncher(QObject* launcher);
  QString pageKey() const { return pageKey_; }
  void setPageKey(const QString& key);

  double areaWidth() const { return area_.width; }
  void setAreaWidth(double w);
  double areaHeight() const { return area_.height; }
  void setAreaHeight(double h);
  bool wide() const { return wide_; }
  void setWide(bool wide);
  double textScale() const { return textScale_; }
  void setTextScale(double s);
  bool reducedMotion() const { return view_.reducedMotion; }
  void setReducedMotion(bool reduced);
  double devicePixelRatio() const { return dpr_; }
  void setDevicePixelRatio(double dpr);

  QString phase() const;
  QString title() const;
  QString subtitle() const;
  QString emptyTitle() const;
  QString emptyBody() const;
  bool comparisonShown() const { return state_ && state_->comparisonShown(); }
  bool twoPanes() const { return state_ && state_->twoPanes(); }
  bool highlightA() const { return state_ && state_->highlightA(); }
  QVariantList sides() const;
  QVariantList tiles() const;
  QVariant sidesValue() const { return sides(); }
  QVariant tilesValue() const { return tiles(); }
  QString applyText() const;
  QString applyLabel() const;
  bool everyKept() const;
  bool busy() const { return state_ && state_->busy(); }
  bool canMerge() const;
  QString legendIntro() const;
  QVariantList legend() const;
  bool zoomChipShown() const;
  bool zoomChipEnabled() const { return view_.fit.has_value(); }
  QString zoomLabel() const;
  QString zoomTooltip() const;
  QString layoutTooltipOne() const;
  QString layoutTooltipTwo() const;
  QString narrowLayoutTooltip() const;
  int revision() const { return revision_; }
  int viewRevision() const { return viewRevision_; }
  // Starts watching; the launcher's screens start when their component completes.
  void open();

  // The window's class and the panes area, all at once so the first layout sees them together.
  Q_INVOKABLE void setLayout(bool wide, double areaWidth, double areaHeight);
  // Keys: true when taken.
  Q_INVOKABLE bool handleKey(int key, const QString& text, int modifiers, bool autoRepeat);
  Q_INVOKABLE void toggleKeep(const QString& id);
  Q_INVOKABLE void showInHighlighted(int index);
  Q_INVOKABLE void tapSide(bool sideA);
  Q_INVOKABLE void stepSide(bool sideA, int delta);
  Q_INVOKABLE void setTwoPanes(bool two);
  Q_INVOKABLE void finish();
  Q_INVOKABLE void merge();
  Q_INVOKABLE void leave();
  Q_INVOKABLE void pressZoomChip();
  // Pane gestures, in the pane's own coordinates.
  Q_INVOKABLE void wheel(bool sideA, double x, double y, double dy);
  Q_INVOKABLE void doubleTap(bool sideA, double x, double y);
  Q_INVOKABLE void gestureStart(bool sideA, bool touch);
  Q_INVOKABLE void gestureUpdate(bool sideA, double x, double y, double dx, double dy, double scale);
  Q_INVOKABLE void gestureEnd(bool sideA, double vx, double vy);
  // Where a side's picture is drawn inside its pane, and whether its original is drawn over it.
  Q_INVOKABLE QVariantMap picture(bool sideA) const;
  Q_INVOKABLE void reportAspect(const QString& id, double aspect);
  // The large thumbnail's decoded size, once known.
  Q_INVOKABLE void setMeasured(const QString& id, double width, double height);

  BurstScreenState* state() { return state_.get(); }
  BurstView& view() { return view_; }
  BurstOriginals* originals() { return originals_.get(); }
  // Stops the timer, the view and the originals; nothing changes afterwards.
  void close();

 Q_SIGNALS:
  void launcherChanged();
  void changed();
  void viewChanged();
  void focusScreen();
  // The row of frames is to bring this tile into view.
  void scrollStripTo(int index);

 private:
  void start(BurstServices services, BurstArgs args);
  void openFromLauncher();
  void touch();
  void afterStep(std::optional<int> index);
  void requestNeeded();
  void onViewChanged();
  std::optional<PaneLayout> layoutOf(bool sideA) const;
  viewer::PictureLook lookOf(const BurstShot& shot) const;
  // The look of a picture drawn whole and upright: the edit's colours alone.
  static viewer::PictureLook coloursOf(viewer::PictureLook look);
  std::optional<BurstSideBox> boxOf(bool sideA) const;
  PointD paneCentre(bool sideA) const;
  QCoro::Task<> runFinish();

  QObject* launcher_ = nullptr;
  QString pageKey_;
  bool started_ = false;
  bool completed_ = false;
  bool closed_ = false;
  BurstServices services_;
  BurstArgs args_;
  std::unique_ptr<BurstScreenState> state_;
  BurstView view_;
  std::unique_ptr<BurstOriginals> originals_;
  QVariantAnimation animation_;
  std::unique_ptr<OneShotTimer> timer_;
  std::shared_ptr<void> shotsWatch_, looksWatch_, factsWatch_;
  std::map<std::string, SizeD> measured_;
  PaneGesture gesture_;
  SizeD area_{0, 0};
  bool wide_ = true;
  bool laidOut_ = false;
  double textScale_ = 1;
  double dpr_ = 1;
  int revision_ = 0;
  int viewRevision_ = 0;
  size_t animationsSeen_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void registerBurstScreen(BurstLauncher* launcher);

}  // namespace ombrel::bursts
