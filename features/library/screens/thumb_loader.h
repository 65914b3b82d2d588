#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/ui_timers.h"
#include "core_media/src/edit/stored_photo_edits.h"
#include "features/library/thumbs/thumb_source.h"

namespace ombrel {

// Which library files' thumbnails were already shown in this run, per kind, so each fades in only the
// first time. Bounded: past the limit the oldest id of that kind is forgotten.
class FadedThumbs {
 public:
  static constexpr size_t kLimit = 100'000;
  static bool contains(std::string_view fileId, ThumbKind kind);
  static void mark(std::string_view fileId, ThumbKind kind);
  static void clearForTests();
};

// The state of one thumbnail control: shows a picture already decoded as it is wanted at once, else asks
// the source for the file's bytes and decodes them on a pool thread at the size they are shown; says what
// to show (shimmer, picture, "no preview" while the file waits to upload, or a broken box that retries
// when tapped). Files waiting to upload are retried by themselves after 1, 2 and 4 seconds.
class ThumbLoader : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString fileId READ fileId WRITE setFileId NOTIFY fileIdChanged)
  Q_PROPERTY(bool large READ large WRITE setLarge NOTIFY largeChanged)
  Q_PROPERTY(int pixelWidth READ pixelWidth WRITE setPixelWidth NOTIFY pixelWidthChanged)
  Q_PROPERTY(Fit fit READ fit WRITE setFit NOTIFY fitChanged)
  Q_PROPERTY(bool fallbackToSmall READ fallbackToSmall WRITE setFallbackToSmall NOTIFY fallbackToSmallChanged)
  Q_PROPERTY(int quarterTurns READ quarterTurns WRITE setQuarterTurns NOTIFY quarterTurnsChanged)
  Q_PROPERTY(bool framed READ framed WRITE setFramed NOTIFY framedChanged)
  Q_PROPERTY(bool laidOut READ laidOut WRITE setLaidOut NOTIFY laidOutChanged)
  Q_PROPERTY(bool framing READ framing NOTIFY pictureReady)
  Q_PROPERTY(QVariant frameEdit READ frameEdit NOTIFY pictureReady)
  Q_PROPERTY(int frameTurns READ frameTurns NOTIFY pictureReady)
  Q_PROPERTY(QSizeF pictureSize READ pictureSize NOTIFY pictureReady)
  Q_PROPERTY(QSizeF frameShape READ frameShape NOTIFY pictureReady)
  Q_PROPERTY(bool showingSmall READ showingSmall NOTIFY pictureReady)
  Q_PROPERTY(State state READ state NOTIFY stateChanged)
  Q_PROPERTY(bool shimmers READ shimmers NOTIFY shimmersChanged)
  Q_PROPERTY(bool shouldFade READ shouldFade NOTIFY pictureReady)

 public:
  enum State { Loading, Picture, NoPreview, Broken };
  Q_ENUM(State)
  // How the picture fills the control: cropped to fill it, or whole inside it.
  enum Fit { Cover, Contain };
  Q_ENUM(Fit)
  static constexpr int kPendingRetries = 3;
  static constexpr int kFirstRetryMs = 1000;
  static constexpr int kDecodeStep = 64;
  // A picture on its way usually shows within a few frames: the shimmer waits this long, so only a late
  // picture shows one and a screen opening with its pictures on their way draws nothing that moves.
  static constexpr int kShimmerDelayMs = 300;

  explicit ThumbLoader(QObject* parent = nullptr);
  ~ThumbLoader() override;

  // Set by the app (and by tests) before any control loads.
  static void setSource(std::shared_ptr<library::ThumbSource> source);
  static void setTimers(UiTimers* timers);
  // Draws an edit's tone on a decoded picture of an original whose long side is `originalLongSide` (0 when
  // not known), on a pool thread; the photo editor brings it. Without one an edited picture shows cropped
  // and straightened but with its own colours.
  using Toner = std::function<QImage(QImage image, const media::PhotoEdit& edit, int originalLongSide)>;
  static void setToner(Toner toner);
  // The toner set, empty without one; other screens that show edited photos tone through it too.
  static Toner toner();

  QString fileId() const { return fileId_; }
  void setFileId(const QString& fileId);
  bool large() const { return kind_ == ThumbKind::large; }
  void setLarge(bool large);
  int pixelWidth() const { return pixelWidth_; }
  void setPixelWidth(int pixelWidth);
  Fit fit() const { return fit_; }
  void setFit(Fit fit);
  bool fallbackToSmall() const { return fallbackToSmall_; }
  void setFallbackToSmall(bool fallback);
  // Clockwise quarter turns to show the picture with; -1 (the default) takes the file's stored turns.
  int quarterTurns() const { return quarterTurns_; }
  void setQuarterTurns(int turns);
  // The edit's crop and straightening are drawn into the picture (the default). False for a picture that an
  // edited frame lays out: only the edit's colours (tone and brightness) are drawn.
  bool framed() const { return framed_; }
  void setFramed(bool framed);
  // A framed picture's crop and straightening are laid out around it by an edited frame of the control's
  // own (the default): the picture is decoded whole, at a size where its crop fills the control, with the
  // edit's colours and without the quarter turns, and the frame draws the rest with no pixel copied. False
  // draws them into the picture (a rounded control: the frame's clip has square corners).
  bool laidOut() const { return laidOut_; }
  void setLaidOut(bool laidOut);
  // The picture shown waits for its edit's crop and straightening to be laid out (frameEdit), then for
  // frameTurns quarter turns, in the box frameBox gives.
  bool framing() const { return state_ == Picture && framing_; }
  // The crop and angle of the shown picture's edit, as the edited frame reads a stored edit.
  QVariant frameEdit() const;
  int frameTurns() const { return framing() ? shownTurns_ : 0; }
  // The shown picture's edit while framing; none otherwise.
  std::optional<media::PhotoEdit> frameEditValue() const {
    return framing() ? shownEdit_ : std::optional<media::PhotoEdit>();
  }
  QSizeF pictureSize() const { return QSizeF(image_.size()); }
  // The edited, turned picture's size in its own pixels; the control's size when there is no frame.
  QSizeF frameShape() const;
  // Where a picture of `shape` goes in a control of width x height: its shape kept, covering or inside the
  // control as its fit says, centred.
  Q_INVOKABLE QRectF frameBox(QSizeF shape, double width, double height) const;
  static QRectF frameBoxOf(media::PixelSizeF picture, const media::PhotoEdit& edit, int turns, Fit fit,
                           double width, double height);
  // The picture shown is the small thumbnail standing in for the large one.
  bool showingSmall() const { return state_ == Picture && shownKind_ != kind_; }
  // The picture shown is the one asked for last, at the kind and size wanted now: not an earlier one that
  // stays up while the new one decodes.
  bool showingWanted() const { return state_ == Picture && wantedShown_; }
  State state() const { return state_; }
  // The shimmer shows: loading for kShimmerDelayMs already, unless waiting for a warm decode in a control
  // not drawn yet, which may well show its picture in its first frame (showWarmed() says when it is drawn).
  bool shimmers() const { return shimmers_; }
  bool shouldFade() const { return shouldFade_; }
  const QImage& image() const { return image_; }
  int attempts() const { return attempts_; }

  // Starts reading and decoding a file's thumbnail as a control `pixelWidth` wide with `fit` will want it,
  // so that a control made a moment later finds it decoded: a loader that wants the same picture
  // meanwhile waits for this decode instead of reading it again. Null when it is decoded already. The
  // decode is given up once neither a hold nor a waiting loader is left. UI thread.
  // `laidOut` as the control will be (a grid's cells are, unless rounded).
  static std::shared_ptr<void> warm(const std::string& fileId, ThumbKind kind, int pixelWidth, Fit fit,
                                    bool laidOut = true);
  // Runs `then` on the UI thread once the warm decodes behind `holds` are done, shown or failed; at once
  // when none is on its way. Work that can wait for a screen's first pictures starts from it.
  static void afterWarm(const std::vector<std::shared_ptr<void>>& holds, std::function<void()> then);
  // Shows now, without a fade, the picture of the warm decode this loader waits for, when it is done:
  // for a control not drawn yet, so it shows in its first frame. False when it is still on its way, and
  // the control shimmers from this frame on.
  bool showWarmed();
  bool waitsForWarm() const { return warming_ != nullptr; }

  // The user asks again: the cached copy is dropped first, in case it is what failed.
  Q_INVOKABLE void retry();
  // The picture is on screen (faded in or not): it will not fade again in this run.
  Q_INVOKABLE void markShown();

  void classBegin() override {}
  void componentComplete() override;

  // The decode side for a shown width: rounded up to a multiple of 64; 0 = the picture's own size.
  static int decodeSide(int pixelWidth);
  // What a decode is for: drawn as it is (the 32-bit ARGB words screens draw), or toned first (opaque RGBA
  // bytes, which a tone reads and writes in place).
  enum class Pixels { forScreen, forTone };
  // Decodes for a cover fit (the shorter side ends at `side`) or any other (the width ends at `side`),
  // never enlarged; 0 = the picture's own size. Null when damaged.
  static QImage decodeAt(const QByteArray& bytes, int side, Fit fit, Pixels pixels = Pixels::forScreen);
  // The decode side of an edited thumbnail of `stored` pixels shown `pixelWidth` wide: so that its crop,
  // not the whole picture, has the shown size; 0 = the picture's own size.
  static int editedDecodeSide(int pixelWidth, media::PixelSizeF stored, const media::PhotoEdit& edit);
  // An edit's brightness: each colour channel c becomes c × (1 + 0.35 b) + 0.08 b × 255, clamped; alpha
  // stays.
  static QImage brightened(QImage image, double brightness);
  // The crop and straightening of an edit drawn from `decoded`, a decode of a `stored`-sized picture.
  static QImage drawEdit(const QImage& decoded, media::PixelSizeF stored, const media::PhotoEdit& edit);
  // A decode before the edit's tone: with the stored picture's size when the edit crops or straightens.
  struct Frame {
    QImage image;
    std::optional<media::PixelSizeF> stored;
  };
  static Frame decodeFrame(const QByteArray& bytes, int pixelWidth, Fit fit,
                           const std::optional<media::PhotoEdit>& edit, Pixels pixels = Pixels::forScreen);
  // The edit's brightness, crop and straightening drawn on a (toned) frame.
  static QImage finishFrame(Frame frame, const std::optional<media::PhotoEdit>& edit);
  // Decodes for showing `pixelWidth` wide, with the edit's tone, brightness, crop and straightening when it
  // has one, all on the calling thread.
  // `originalLongSide` is the original's long side, for the toner (0 when not known).
  static QImage decodeShown(const QByteArray& bytes, int pixelWidth, Fit fit,
                            const std::optional<media::PhotoEdit>& edit, int originalLongSide = 0);

 Q_SIGNALS:
  void fileIdChanged();
  void largeChanged();
  void pixelWidthChanged();
  void fitChanged();
  void fallbackToSmallChanged();
  void quarterTurnsChanged();
  void framedChanged();
  void laidOutChanged();
  void stateChanged();
  void shimmersChanged();
  void pictureReady();

 private:
  // What one decode needs, read on the UI thread when it is asked for.
  struct Decode {
    QPointer<ThumbLoader> self;
    // The loader's current load, read from the decode's thread: a decode for a load that has been
    // replaced (a cell scrolled past) is skipped.
    std::shared_ptr<const std::atomic<quint64>> current;
    quint64 generation = 0;
    std::string fileId;
    // DecodedThumbs' epoch when the decode was asked for.
    quint64 epoch = 0;
    ThumbKind kind = ThumbKind::small;
    bool fromMemory = false;
    int width = 0;
    Fit fit = Cover;
    int turns = 0;
    std::optional<media::PhotoEdit> edit;
    int originalLongSide = 0;
    // The edit's crop and straightening are left to the control's edited frame.
    bool laidOut = false;
  };

  struct Warming;
  struct ToneJob;
  // Runs on the UI thread with what a decode shows.
  using Shown = std::function<void(QImage)>;

  void load();
  std::string variantOf(ThumbKind kind) const;
  // Waits for a warm decode of the picture `kind` is wanted as now, when one is on its way.
  bool joinWarming(quint64 generation, ThumbKind kind);
  static void warmDone(const std::weak_ptr<Warming>& warming, QImage image);
  // On a pool thread: decodes, then shows the picture, or hands it to a tone job when its edit has a tone.
  static void decodeThenShow(Decode decode, const library::ThumbSource::Picture& bytes, Shown shown);
  // The picture as shown, turned, kept in DecodedThumbs.
  static QImage shownPicture(const Decode& decode, Frame frame);
  // UI thread: waits for a slot among the toned previews, then tones on a "tone" worker unless the
  // picture is no longer wanted.
  static void startToneJob(std::shared_ptr<ToneJob> job);
  static void runToneJob(std::shared_ptr<ToneJob> job);
  Decode decodeFor(quint64 generation, ThumbKind kind, bool fromMemory) const;
  // Shows the picture decoded as `kind` is wanted now, when there is one; false when there is none.
  bool shownDecoded(quint64 generation, ThumbKind kind);
  static void startDecode(Decode decode, library::ThumbSource::Picture bytes);
  library::ThumbSource::Hold ask(library::ThumbSource& source, ThumbKind kind, quint64 generation);
  void arrived(quint64 generation, library::ThumbSource::Picture bytes, bool fromMemory, ThumbKind kind);
  void decoded(quint64 generation, QImage image, bool fromMemory, ThumbKind kind, int turns,
               std::optional<media::PhotoEdit> edit);
  void noBytes(ThumbKind kind);
  void missing();
  void factsChanged();
  int turnsToShow() const;
  std::optional<media::PhotoEdit> editToShow() const;
  int originalLongSideToShow() const;
  void resetRetries();
  void setState(State state);
  void updateShimmers();

  QString fileId_;
  ThumbKind kind_ = ThumbKind::small;
  int pixelWidth_ = 0;
  Fit fit_ = Cover;
  bool fallbackToSmall_ = false;
  int quarterTurns_ = -1;
  bool framed_ = true;
  bool laidOut_ = true;
  // The shown picture is whole, its edit's geometry laid out around it.
  bool framing_ = false;
  State state_ = Loading;
  ThumbKind shownKind_ = ThumbKind::small;
  int shownTurns_ = 0;
  std::optional<media::PhotoEdit> shownEdit_;
  // The shown picture is the stored one whole, narrower (or shorter, for a cover) than a decode at this
  // side would be: a wider item decodes the same pixels again. 0 when it is not whole.
  int wholeSide_ = 0;
  // This load's progress: whether each kind has been shown or came without bytes.
  bool wantedShown_ = false;
  bool wantedMissing_ = false;
  bool smallAsked_ = false;
  bool smallMissing_ = false;
  library::ThumbSource::Hold hold_;
  library::ThumbSource::Hold smallHold_;
  library::ThumbSource::Hold factsHold_;
  std::shared_ptr<Warming> warming_;
  // Joined a warm decode and not drawn since: no shimmer yet.
  bool warmUndrawn_ = false;
  bool shimmers_ = false;
  // Loading since the delay's timer fired: the picture is late.
  bool late_ = false;
  std::unique_ptr<OneShotTimer> lateTimer_;
  std::unique_ptr<OneShotTimer> spentLateTimer_;
  QImage image_;
  bool shouldFade_ = false;
  bool complete_ = false;
  quint64 generation_ = 0;
  // generation_ for the decode threads; 0 once the loader has gone.
  std::shared_ptr<std::atomic<quint64>> currentGeneration_ = std::make_shared<std::atomic<quint64>>(0);
  bool wasPending_ = false;
  int attempts_ = 0;
  std::unique_ptr<OneShotTimer> retryTimer_;
  std::unique_ptr<OneShotTimer> spentTimer_;
};

}  // namespace ombrel
