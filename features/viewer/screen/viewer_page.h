#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "features/viewer/screen/edited_picture.h"
#include "features/viewer/screen/viewer_services.h"
#include "features/viewer/video/video_range_server.h"

namespace ombrel::viewer {

// The untoned original is decoded to fit within this many pixels a side.
inline constexpr int kOriginalSideLimit = 8192;

// Decodes an original file to fit within `limit` pixels a side, turned upright. The header is read first
// and a frame too large to hold is refused before its pixels are allocated. Null on any failure.
QImage decodeOriginalPicture(const std::filesystem::path& path, int limit = kOriginalSideLimit);

// An original decoded for the page, whole: its full pixels for zooming in, and the same scaled down (never
// up) so that the part the look shows fits within `bound` device pixels, in the 32-bit opaque format the
// renderers take as it is, for drawing at rest. Both null when the file cannot be decoded. `raw` is the
// decoded size.
struct OriginalPictures {
  QImage full;
  QImage fitted;
  QSize raw;
};
OriginalPictures decodeOriginalPictures(const std::filesystem::path& path, QSize bound,
                                        int limit = kOriginalSideLimit, const PictureLook& look = {});
// A picture already drawn, with its copy fitted within `bound`.
OriginalPictures fittedPictures(QImage full, QSize bound);

// The largest display's longer side in device pixels, none without a display.
std::optional<double> largestDisplaySide();

// The view's size in device pixels when no view has given one yet.
inline constexpr int kDefaultViewSide = 2560;

// One photo page of the viewer: the small thumbnail at once, then the large, then the original (fetched
// only while the page is current), each replacing the one before once decoded; what the status line
// says; retries.
class ViewerPage : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the viewer")
  Q_PROPERTY(QString fileId READ fileId CONSTANT)
  Q_PROPERTY(int stage READ stage NOTIFY pictureChanged)
  Q_PROPERTY(int revision READ revision NOTIFY pictureChanged)
  Q_PROPERTY(double aspect READ aspect NOTIFY factsChanged)
  Q_PROPERTY(int longSide READ longSide NOTIFY factsChanged)
  Q_PROPERTY(bool current READ current NOTIFY currentChanged)
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(bool previewFailed READ previewFailed NOTIFY statusChanged)
  Q_PROPERTY(bool comparing READ comparing NOTIFY statusChanged)
  Q_PROPERTY(double progress READ progress NOTIFY statusChanged)
  Q_PROPERTY(int progressPercent READ progressPercent NOTIFY statusChanged)
  // The motion clip: whether the photo has one and its label, and its state while it plays.
  Q_PROPERTY(bool hasClip READ hasClip NOTIFY clipChanged)
  Q_PROPERTY(QString clipLabel READ clipLabel NOTIFY clipChanged)
  Q_PROPERTY(bool clipShown READ clipShown NOTIFY clipChanged)
  Q_PROPERTY(bool clipLoading READ clipLoading NOTIFY clipChanged)
  Q_PROPERTY(bool clipFailed READ clipFailed NOTIFY clipChanged)
  Q_PROPERTY(double clipProgress READ clipProgress NOTIFY clipChanged)

 public:
  enum Stage { None, Small, Large, Original };
  Q_ENUM(Stage)
  static constexpr int kFullQualityMs = 1500;
  static constexpr int kClipFailedMs = 1500;

  // A poster page (a video's) shows the thumbnails and never fetches the original.
  ViewerPage(std::string id, ViewerServices services, QObject* parent = nullptr, bool poster = false);
  ~ViewerPage() override;

  QString fileId() const { return QString::fromStdString(id_); }
  const std::string& id() const { return id_; }
  int stage() const { return stage_; }
  int revision() const { return revision_; }
  // The sharpest picture at hand, whole, in the colours of the file's edit: at the original stage, the
  // original's full pixels. While comparing, the same without its tone and brightness. Its crop,
  // straightening and turns are those of shownLook(), drawn by the view (placePicture).
  const QImage& picture() const { return comparing_ && !plain_.isNull() ? plain_ : picture_; }
  // What is drawn at rest: the picture fitted to the view (made off the UI thread at the original stage).
  const QImage& restingPicture() const {
    if (comparing_ && !plain_.isNull()) return plainFitted_.isNull() ? plain_ : plainFitted_;
    return fitted_.isNull() ? picture_ : fitted_;
  }
  // The picture's size at one logical pixel per pixel of the original: the picture before its edit,
  // scaled so its longer side is the file's, then cropped, straightened and turned; before any picture,
  // the entry's shape.
  QSizeF baseSize() const;
  // How long the last new picture fades in over the one before: a re-toned one cross-fades, even zoomed
  // in; a sharper one is revealed at rest and swapped at once zoomed in; comparing swaps at once.
  int fadeMs() const { return fadeMs_; }
  // The view tells whether it rests at its fitted size.
  void setResting(bool resting) { resting_ = resting; }
  const PictureLook& look() const { return look_; }
  // The look the picture shown was drawn with; the current look before any picture.
  const PictureLook& shownLook() const { return picture_.isNull() ? look_ : shownLook_; }
  // The shown picture's decoded size, whatever its pixels are fitted to.
  QSize shownRaw() const { return shownRaw_; }
  bool comparing() const { return comparing_; }
  // The size in device pixels of the view that shows the page; an original is fitted to it.
  void setViewPixels(QSize pixels) { viewPixels_ = pixels; }
  double aspect() const { return aspect_; }
  int longSide() const { return longSide_; }
  bool current() const { return current_; }
  // "", "original", "progress", "originalUnavailable", "enhancing", "unenhancing" or "fullQuality".
  QString status() const;
  bool previewFailed() const { return previewFailed_ && stage_ == None; }
  // The share downloaded, or -1 while no total is known.
  double progress() const { return progress_.value_or(-1); }
  int progressPercent() const;
  bool fetchStarted() const { return started_; }
  bool holding() const { return holding_; }

  // The entry's size: aspect and longer side (none without an entry).
  void setFacts(double aspect, int longSide);
  // A current page fetches its original; a page that stops being current cancels a download under way.
  void setCurrent(bool current);

  Q_INVOKABLE void retryOriginal();
  // A long press: a motion photo plays its clip, an edited one shows its untoned picture until the press
  // ends. Nothing else.
  Q_INVOKABLE void holdStarted(bool resting = true);
  Q_INVOKABLE void holdEnded();
  void setCompare(bool on);
  // The photo's enhance run started or ended. While it runs, and after until the picture on screen carries
  // the new tone, the page says it is enhancing (or, when the tone was automatic, removing it).
  void setEnhancing(bool running);
  std::optional<bool> enhancing() const { return enhancing_; }
  Q_INVOKABLE void retryThumbs();

  std::optional<PhotoMotion> motion() const;
  bool hasClip() const { return services_.players && motion().has_value(); }
  QString clipLabel() const;
  bool clipShown() const { return clip_ != nullptr; }
  bool clipLoading() const { return clipLoading_; }
  bool clipFailed() const { return clipFailed_; }
  double clipProgress() const { return clipProgress_.value_or(-1); }
  const VideoRangeServer* clipServer() const { return clipServer_.get(); }
  // V and the motion button: plays the clip, or stops the one playing or being prepared. A zoomed-in
  // picture (not resting) plays none.
  Q_INVOKABLE void toggleClip(bool resting = true);
  Q_INVOKABLE void playClip(bool resting = true);
  Q_INVOKABLE void stopClip();
  // The VideoOutput the clip is drawn into.
  Q_INVOKABLE void setClipOutput(QObject* output);
  // An output that goes lets go of the page, unless another took its place meanwhile.
  Q_INVOKABLE void releaseClipOutput(QObject* output) {
    if (clipOutput_ == output) setClipOutput(nullptr);
  }

 Q_SIGNALS:
  void pictureChanged();
  void factsChanged();
  void currentChanged();
  void statusChanged();
  void clipChanged();
  // The turns, the crop or the straightening changed: the view goes back to rest.
  void geometryChanged();

 private:
  void loadThumbs();
  QCoro::Task<> loadSmall();
  QCoro::Task<> loadLarge();
  void load();
  void stop();
  QCoro::Task<> fetchOriginal(uint64_t generation);
  QCoro::Task<> decodeOriginal();
  void report(uint64_t generation, int64_t done, int64_t total);
  void show(OriginalPictures pictures, OriginalPictures plain, Stage stage, const PictureLook& look);
  bool takes(Stage stage) const;
  QCoro::Task<bool> drawThumb(library::ThumbSource::Picture bytes, Stage stage);
  void followLook();
  void settleEnhancing();
  QCoro::Task<> redraw();
  void hold();
  void release();
  QCoro::Task<> runClip(PhotoMotion motion);
  QCoro::Task<std::filesystem::path> originalFile();
  void clipOpened(uint64_t generation, std::optional<std::string> error);
  void clipFailedWith(uint64_t generation, const std::exception_ptr& error);
  void onClipTick();
  void releasePartner();
  void cancelPartnerFetch();
  static QCoro::Task<> awaitCancel(std::shared_ptr<MediaFetcher> fetcher, std::string id,
                                   std::shared_ptr<bool> running);
  QCoro::Task<> checkMotion(std::filesystem::path file);

  std::string id_;
  ViewerServices services_;
  bool poster_ = false;
  double aspect_ = 1;
  int longSide_ = 0;
  bool current_ = false;
  QImage picture_;
  QImage fitted_;
  // The shown picture without tone and brightness, for comparing; null when the look has neither.
  QImage plain_;
  QImage plainFitted_;
  // The look of the file now, a count of its changes, and the look and decoded size of the picture shown.
  PictureLook look_;
  uint64_t lookGeneration_ = 0;
  PictureLook shownLook_;
  QSize shownRaw_;
  // The look the shown original was drawn with; none before an original is shown.
  std::optional<uint64_t> originalLook_;
  library::ThumbSource::Picture smallBytes_;
  library::ThumbSource::Picture largeBytes_;
  std::shared_ptr<void> factsHold_;
  bool comparing_ = false;
  bool enhanceRunning_ = false;
  // True while an enhancement is put on, false while one is taken off, none otherwise.
  std::optional<bool> enhancing_;
  bool resting_ = true;
  int fadeMs_ = 0;
  // Toned originals decode within this; untoned ones within kOriginalSideLimit.
  int maxSide_ = 4096;
  QSize viewPixels_;
  int stage_ = None;
  int revision_ = 0;
  bool previewFailed_ = false;
  bool smallLoading_ = false;
  bool largeLoading_ = false;
  // The original's fetch.
  bool started_ = false;
  bool failed_ = false;
  bool downloaded_ = false;
  bool holding_ = false;
  uint64_t generation_ = 0;
  std::optional<double> progress_;
  std::optional<std::filesystem::path> file_;
  bool decoding_ = false;
  // Cleared when the page stops being current: a decode still queued then is skipped, so paging fast
  // through many photos does not leave a pile of originals decoding behind it.
  std::shared_ptr<std::atomic<bool>> decodeWanted_ = std::make_shared<std::atomic<bool>>(true);
  bool originalFailed_ = false;
  bool fullQualityShown_ = false;
  bool fullQualityVisible_ = false;
  QTimer fullQualityTimer_;
  // The motion clip.
  std::shared_ptr<void> motionWatch_;
  QPointer<QObject> clipOutput_;
  std::unique_ptr<VideoPlayer> clip_;
  std::unique_ptr<VideoPlayer> clipOpening_;
  std::unique_ptr<VideoRangeServer> clipServer_;
  bool clipLoading_ = false;
  bool clipFailed_ = false;
  std::optional<double> clipProgress_;
  uint64_t clipGeneration_ = 0;
  std::optional<std::string> heldPartner_;
  std::optional<std::string> partnerFetch_;
  std::shared_ptr<bool> partnerCancel_;  // true while the last partner fetch's cancel runs
  bool motionChecked_ = false;
  QTimer clipFailedTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::viewer
