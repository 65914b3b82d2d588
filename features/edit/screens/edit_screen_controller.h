#pragma once

#include <qcoro/qcorotask.h>

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ui/keyed_list_model.h"
#include "core_sync/src/db/file_details.h"
#include "features/edit/looks/look_clipboard.h"
#include "features/edit/model/edit_panel_rules.h"
#include "features/edit/model/editing_state.h"
#include "features/edit/model/histogram.h"
#include "features/edit/screens/preview_render.h"
#include "features/edit/tone/auto_tone_of.h"

namespace ombrel::edit {

// The enhance settings as the editor reads them; none while the settings are not loaded.
struct EnhanceSettings {
  double strength = 1;
  bool denoise = false;
};

// What the editor needs of the app; the app binds them to its providers and workers, tests to fakes.
struct EditServices {
  std::function<QCoro::Task<bool>(std::string fileId, std::optional<media::PhotoEdit> edit,
                                  std::string undoLabel, int quarterTurns)>
      saveEdit;
  std::function<void(const std::string& message, bool error)> toast;
  std::function<std::optional<EnhanceSettings>()> settings;
  std::function<QCoro::Task<>(double strength)> storeStrength;
  std::function<QCoro::Task<>(bool on)> storeDenoise;
  // The large thumbnail's bytes, else the small one's; null when neither has any.
  std::function<QCoro::Task<std::shared_ptr<const Bytes>>(std::string fileId)> thumbnail;
  // Retry: both thumbnails are read again.
  std::function<void(const std::string& fileId)> refreshThumbnails;
  // The preview's pixels, the long side at most 1280; none when the bytes do not decode.
  std::function<QCoro::Task<std::optional<Picture>>(std::shared_ptr<const Bytes> bytes)> decode;
  // `fit`: the device pixels the toned picture is drawn at (straightened by no angle), empty for its own
  // size. The preview is the editor's own, shared: a drag asks for a render at every change.
  std::function<QCoro::Task<TonedRender>(std::shared_ptr<const Picture> preview, media::PhotoTone tone,
                                         double scale, QSize fit)>
      renderTone;
  std::function<QCoro::Task<Histogram>(Picture preview)> levels;
  std::function<QCoro::Task<std::optional<double>>(Picture preview)> level;
  std::function<QCoro::Task<media::PhotoTone>(Picture preview, std::optional<Picture> detail,
                                              std::vector<media::FaceBox> faces, std::optional<int64_t> iso)>
      autoTone;
  std::function<QCoro::Task<std::vector<media::FaceBox>>(std::string fileId)> faceBoxes;
  std::function<QCoro::Task<std::optional<Picture>>(std::string fileId)> detailCrop;
  std::function<QCoro::Task<std::array<LookPixels, 8>>(LookPixels picture, media::PhotoTone base)> lookTiles;
  std::shared_ptr<CopiedLookStore> clipboard;
  // Pops the editor's page.
  std::function<void()> close;
};

// What the editor's page was opened with.
struct EditArgs {
  std::string fileId;
  sync::db::FileDetails details;
};

// The editor's services and the args of the page it opens on; the app makes one.
class EditLauncher : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app's wiring")

 public:
  using RouteArgs = std::function<std::optional<EditArgs>(const std::string& pageKey)>;
  EditLauncher(std::function<EditServices()> services, RouteArgs args, QObject* parent = nullptr)
      : QObject(parent), services_(std::move(services)), args_(std::move(args)) {}
  EditServices services() const { return services_ ? services_() : EditServices{}; }
  std::optional<EditArgs> argsOf(const std::string& pageKey) const {
    return args_ ? args_(pageKey) : std::nullopt;
  }

 private:
  std::function<EditServices()> services_;
  RouteArgs args_;
};

// The photo editor's state for its screen: the edit being made and its history, the preview and its
// renders, the comparisons, the crop gestures and the panels' rows.
class EditScreenController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QObject* launcher READ launcher WRITE setLauncher NOTIFY launcherChanged)
  Q_PROPERTY(QString pageKey READ pageKey WRITE setPageKey NOTIFY launcherChanged)
  // "loading", "unavailable" or "ready".
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString tool READ tool WRITE setTool NOTIFY changed)
  Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
  Q_PROPERTY(bool canRedo READ canRedo NOTIFY changed)
  Q_PROPERTY(bool pristine READ pristine NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)
  Q_PROPERTY(bool hasEdits READ hasEdits NOTIFY changed)
  Q_PROPERTY(QVariantList adjustRows READ adjustRows NOTIFY rowsChanged)
  // The same rows kept in place: a value moving changes its row, not the list, so a drag remakes no row.
  Q_PROPERTY(QObject* adjustRowModel READ adjustRowModel CONSTANT)
  Q_PROPERTY(QVariantList shapeChips READ shapeChips NOTIFY chipsChanged)
  Q_PROPERTY(double angle READ angle NOTIFY changed)
  Q_PROPERTY(QString angleText READ angleText NOTIFY changed)
  Q_PROPERTY(bool previewKnown READ previewKnown NOTIFY changed)
  Q_PROPERTY(bool autoTone READ autoTone NOTIFY changed)
  Q_PROPERTY(bool autoBusy READ autoBusy NOTIFY changed)
  Q_PROPERTY(bool enhanceEnabled READ enhanceEnabled NOTIFY changed)
  Q_PROPERTY(bool levelling READ levelling NOTIFY changed)
  Q_PROPERTY(bool picking READ picking NOTIFY changed)
  Q_PROPERTY(bool comparing READ comparing NOTIFY changed)
  Q_PROPERTY(bool splitActive READ splitActive NOTIFY changed)
  Q_PROPERTY(bool holding READ holding NOTIFY changed)
  Q_PROPERTY(double split READ split WRITE setSplit NOTIFY changed)
  Q_PROPERTY(QString splitText READ splitText NOTIFY changed)
  Q_PROPERTY(QString badge READ badge NOTIFY changed)
  Q_PROPERTY(bool badgeBusy READ badgeBusy NOTIFY changed)
  Q_PROPERTY(bool lookCopied READ lookCopied NOTIFY changed)
  Q_PROPERTY(bool enhanceDenoise READ enhanceDenoise NOTIFY changed)
  Q_PROPERTY(QVariantList lookTiles READ lookTiles NOTIFY tilesChanged)
  // The same tiles kept in place; a tile's "serial" moves as its image is drawn again.
  Q_PROPERTY(QObject* lookTileModel READ lookTileModel CONSTANT)
  Q_PROPERTY(int chosenLook READ chosenLook NOTIFY changed)
  Q_PROPERTY(QString lookName READ lookName NOTIFY changed)
  Q_PROPERTY(double lookStrength READ lookStrength NOTIFY changed)
  Q_PROPERTY(QImage picture READ picture NOTIFY pictureChanged)
  Q_PROPERTY(QImage toned READ toned NOTIFY pictureChanged)
  Q_PROPERTY(int toneGeneration READ toneGeneration NOTIFY pictureChanged)
  Q_PROPERTY(int turns READ turns NOTIFY changed)
  Q_PROPERTY(double brightness READ shownBrightness NOTIFY changed)
  Q_PROPERTY(QVariantList histogram READ histogram NOTIFY histogramChanged)
  Q_PROPERTY(QString histogramLabel READ histogramText NOTIFY histogramChanged)
  Q_PROPERTY(QString blackClip READ blackClip NOTIFY histogramChanged)
  Q_PROPERTY(QString whiteClip READ whiteClip NOTIFY histogramChanged)
  Q_PROPERTY(QRectF frameRect READ frameRect NOTIFY changed)
  // What a crop drag moves has its own signal: a step of the drag re-evaluates no other binding.
  Q_PROPERTY(QRectF cropRect READ cropRect NOTIFY cropChanged)
  Q_PROPERTY(bool dragging READ dragging NOTIFY cropChanged)
  Q_PROPERTY(int cursor READ cursor NOTIFY cropChanged)
  Q_PROPERTY(double pixelRatio READ pixelRatio WRITE setPixelRatio NOTIFY pixelRatioChanged)
  Q_PROPERTY(QString copyKeys READ copyKeys CONSTANT)
  Q_PROPERTY(QString pasteKeys READ pasteKeys CONSTANT)

 public:
  explicit EditScreenController(QObject* parent = nullptr);
  // Opens on `args` at once; for the app's launcher and tests.
  EditScreenController(EditServices services, EditArgs args, QObject* parent = nullptr);
  ~EditScreenController() override;

  QObject* launcher() const { return launcher_; }
  void setLauncher(QObject* launcher);
  QString pageKey() const { return pageKey_; }
  void setPageKey(const QString& key);
  void classBegin() override {}
  void componentComplete() override;

  const EditingState& state() const { return *state_; }
  QString phase() const;
  QString tool() const { return tool_; }
  void setTool(const QString& tool);
  bool canUndo() const { return state_->history().canUndo(); }
  bool canRedo() const { return state_->history().canRedo(); }
  bool pristine() const { return state_->isPristine(); }
  bool saving() const { return saving_; }
  bool hasEdits() const { return state_->hasEdits(); }
  QVariantList adjustRows() const;
  QObject* adjustRowModel() { return &adjustRowModel_; }
  QVariantList shapeChips() const;
  double angle() const { return state_->step().angle; }
  QString angleText() const;
  bool previewKnown() const { return preview_ != nullptr; }
  bool autoTone() const { return state_->isAuto(); }
  bool autoBusy() const { return autoRunning_ || autoApplying_; }
  bool enhanceEnabled() const { return autoTone() || (previewKnown() && !autoBusy()); }
  bool levelling() const { return levelling_; }
  bool picking() const { return picking_; }
  bool comparing() const { return comparing_; }
  bool splitActive() const { return comparing_ && !holding_ && hasEdits(); }
  bool holding() const { return holding_; }
  double split() const { return split_; }
  void setSplit(double split);
  QString splitText() const;
  QString badge() const;
  bool badgeBusy() const;
  bool lookCopied() const;
  bool enhanceDenoise() const;
  QVariantList lookTiles() const;
  QObject* lookTileModel() { return &lookTileModel_; }
  // Tile `index` of the look strip; a null image while it is not drawn.
  Q_INVOKABLE QImage tileImage(int index) const {
    return index >= 0 && size_t(index) < tiles_.size() ? tiles_[size_t(index)] : QImage();
  }
  int chosenLook() const;
  QString lookName() const;
  double lookStrength() const { return state_->step().lookStrength; }
  QImage picture() const { return pictureImage_; }
  QImage toned() const { return holding_ ? QImage() : tonedImage_; }
  int toneGeneration() const { return toneGeneration_; }
  int turns() const { return state_->step().turns; }
  double shownBrightness() const { return holding_ ? 0 : state_->step().brightness; }
  QVariantList histogram() const;
  QString histogramText() const;
  QString blackClip() const;
  QString whiteClip() const;
  QRectF frameRect() const;
  QRectF cropRect() const;
  bool dragging() const { return state_->dragGrip().has_value(); }
  // A CropCursor, or -1 for the precise cursor while picking.
  int cursor() const;
  QString copyKeys() const;
  QString pasteKeys() const;
  double pixelRatio() const { return pixelRatio_; }
  void setPixelRatio(double ratio);
  // The device pixels the toned preview is made at: the picture drawn at the frame's scale, unstraightened
  // (a straighten drag renders nothing again; the view scales by the small rest). Empty while unknown, and
  // when the picture is drawn at its own size or larger.
  QSize toneFit() const;
  // The histogram shown, as the view draws it.
  Histogram shownHistogram() const;
  const std::shared_ptr<const Picture>& preview() const { return preview_; }
  int renders() const { return renders_; }
  bool toneBusy() const { return toneBusy_; }

  // Top bar.
  Q_INVOKABLE void undo();
  Q_INVOKABLE void redo();
  Q_INVOKABLE void reset();
  Q_INVOKABLE void done();
  Q_INVOKABLE void cancel();
  // Escape: stops picking, else leaves.
  Q_INVOKABLE void escape();

  // Slider rows by key: "brightness", "strength", "look", "straighten" or a knob's name.
  Q_INVOKABLE void beginRow(const QString& key);
  Q_INVOKABLE void setRow(const QString& key, double value);
  Q_INVOKABLE void endRow(const QString& key, double value);
  Q_INVOKABLE void resetRow(const QString& key);

  // Tone.
  Q_INVOKABLE void toggleEnhance();
  Q_INVOKABLE void setEnhanceDenoise(bool on);
  Q_INVOKABLE void copyLook();
  Q_INVOKABLE void pasteLook();
  // -1 for none.
  Q_INVOKABLE void pickLook(int index);
  Q_INVOKABLE void togglePicking();
  Q_INVOKABLE void toggleCompare();

  // Geometry.
  Q_INVOKABLE void chooseShape(int index);
  Q_INVOKABLE void rotate();
  Q_INVOKABLE void level();
  Q_INVOKABLE void setArea(double width, double height);
  // Pointer input over the picture area, in its coordinates.
  Q_INVOKABLE void hover(double x, double y);
  Q_INVOKABLE void press(double x, double y, bool primaryOnly, bool touch);
  Q_INVOKABLE void move(double x, double y);
  Q_INVOKABLE void release(double x, double y);
  Q_INVOKABLE void cancelPointer();
  Q_INVOKABLE void retry();

  // Starts the tone render the current tone needs; after every change and every render.
  void refreshTone();
  // The hold timer fired.
  void holdElapsed();
  bool holdPending() const { return holdTimer_.isActive(); }

 Q_SIGNALS:
  void launcherChanged();
  // `changed` and `cropChanged` go out only when one of their properties reads differently.
  void changed();
  void cropChanged();
  void rowsChanged();
  // The lists a view makes delegates of, and the histogram, are told apart from `changed`: they go out
  // only when they differ, so a change elsewhere remakes none of their delegates.
  void chipsChanged();
  void tilesChanged();
  void histogramChanged();
  void pictureChanged();
  void closed();
  void pixelRatioChanged();

 private:
  void open(EditServices services, EditArgs args);
  void tryOpen();
  void rebuild();
  void notifyProperties();
  void toast(std::string_view message, bool error = false);
  QCoro::Task<> loadPicture();
  QCoro::Task<> loadPreview(std::shared_ptr<const Bytes> bytes);
  QCoro::Task<> loadFaces();
  QCoro::Task<> renderTone(int serial, std::shared_ptr<const Picture> preview, media::PhotoTone tone,
                           QSize fit);
  QCoro::Task<> runAuto(bool keepDenoise, double strength);
  QCoro::Task<> runLevel();
  QCoro::Task<> runSave();
  QCoro::Task<> runLookTiles();
  void showToned(QImage image, bool fade);
  double previewScale() const;
  media::PixelSizeF pictureSize() const;
  void afterToneChange();
  std::optional<std::pair<double, double>> picturePoint(double x, double y) const;
  void close();
  bool unavailable() const;

  QPointer<QObject> launcher_;
  QString pageKey_;
  bool completed_ = false;
  bool opened_ = false;
  EditServices services_;
  EditArgs args_;
  std::unique_ptr<EditingState> state_;
  QString tool_ = QStringLiteral("crop");
  bool saving_ = false;
  bool picking_ = false;
  bool levelling_ = false;
  bool autoRunning_ = false;
  bool autoApplying_ = false;
  bool comparing_ = false;
  bool holding_ = false;
  double split_ = 0.5;
  // Thumbnail and preview.
  bool loading_ = true;
  bool decodeFailed_ = false;
  std::shared_ptr<const Bytes> bytes_;
  std::optional<media::PixelSizeF> bytesSize_;
  std::shared_ptr<const Picture> preview_;
  int previewSerial_ = 0;
  QImage pictureImage_;
  QImage tonedImage_;
  int toneGeneration_ = 0;
  struct ToneRequest {
    int preview = 0;
    media::PhotoTone tone;
    QSize fit;
  };
  std::optional<ToneRequest> lastToneRequest_;
  bool toneBusy_ = false;
  int renders_ = 0;
  std::optional<Histogram> baseHistogram_;
  std::optional<Histogram> tonedHistogram_;
  std::vector<media::FaceBox> faces_;
  // Look tiles, drawn for the last (preview, base) pair.
  std::vector<QImage> tiles_;
  // The preview shrunk for the tiles, made once a preview: a drag redraws the tiles at every tone.
  std::optional<std::pair<int, LookPixels>> tilePixels_;
  // Bumped as tiles_ is replaced: the tiles' list is the same while their images are new.
  int tilesSerial_ = 0;
  bool tilesBusy_ = false;
  std::optional<ToneRequest> tilesDrawn_;
  // Pointer.
  double pixelRatio_ = 1;
  double areaWidth_ = 0;
  double areaHeight_ = 0;
  PressHold hold_;
  QTimer holdTimer_;
  CropCursor hoverCursor_ = CropCursor::none;
  bool pointerDown_ = false;
  double lastX_ = 0;
  double lastY_ = 0;
  bool touch_ = false;
  bool fadeNext_ = false;
  bool moved_ = false;
  // What the views were last told.
  KeyedListModel adjustRowModel_;
  KeyedListModel lookTileModel_;
  QVariantList shownChips_;
  QVariantList shownTiles_;
  int shownTilesSerial_ = -1;
  QList<QVariantMap> shownRows_;
  // Per notifying signal, the values its properties had when it last went out.
  std::vector<std::pair<QMetaMethod, std::vector<QMetaProperty>>> notifiedProperties_;
  std::vector<QVariantList> notifiedValues_;
  struct HistogramKey {
    int serial = -1;
    double brightness = 0;
    bool held = false;
    bool base = false;
    bool operator==(const HistogramKey&) const = default;
  };
  HistogramKey histogramKey_;
  // Raised as the base or toned histogram is replaced.
  int histogramSerial_ = 0;
  QVariantList shownHistogram_;
  QStringList shownHistogramTexts_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::edit
