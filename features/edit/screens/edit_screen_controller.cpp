/*
 * Drives a photo edit screen: it loads a picture, keeps the edit in an EditingState, and turns
 * that state into rows, chips, tiles, histogram shapes and rectangles for the views. Input arrives
 * through the row, pointer and button methods, changes the state, and goes through rebuild(),
 * which compares fresh values with those last shown and signals the differences. Tone changes also
 * go through afterToneChange(), which starts background renders of the preview and look tiles.
 * Slow work runs in coroutines that hold a copy of alive_ and check it after waiting, because the
 * controller may be destroyed meanwhile. Serial numbers tell results for an older preview from
 * current ones. Nothing is loaded until open() has run, and it runs once the launcher can supply
 * arguments for the page key.
 */
#include "features/edit/screens/edit_screen_controller.h"

#include <QKeySequence>
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/log/log.h"
#include "core/ui/key_chords.h"
#include "core_storage/src/common/store_errors.h"
#include "features/edit/pictures/jpeg_size.h"
#include "features/edit/pictures/rgba_image.h"
#include "features/edit/pictures/toned_preview.h"

namespace ombrel::edit {

namespace {

// The function-local static is built on first use, so the log does not depend on the
// initialisation order of other globals.
const ScopedLog& editLog() {
  static const ScopedLog log("edit");
  return log;
}

// Accepts either a knob's exact icon name or its label in any letter case. adjustRows() uses the
// lower-cased label as the row key, so the key "exposure" finds the knob labelled "Exposure". An
// unknown key gives nullopt, which setRow() ignores.
std::optional<ToneKnob> knobNamed(const QString& key) {
  for (const KnobFacts& facts : allKnobFacts())
    if (key == QLatin1String(facts.icon.data(), qsizetype(facts.icon.size())) ||
        key.compare(QString::fromUtf8(facts.label.data(), qsizetype(facts.label.size())),
                    Qt::CaseInsensitive) == 0)
      return facts.knob;
  return std::nullopt;
}

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The map keys must match the role names given to adjustRowModel_ in the constructor. The "id"
// role is absent here because rebuild() adds it.
QVariantMap sliderRow(const QString& key, const QString& label, const QString& icon, double value,
                      double minimum, double maximum, int divisions, const QString& valueText,
                      bool resettable) {
  return QVariantMap{{"kind", "row"},          {"key", key},
                     {"label", label},         {"icon", icon},
                     {"value", value},         {"minimum", minimum},
                     {"maximum", maximum},     {"divisions", divisions},
                     {"valueText", valueText}, {"resettable", resettable}};
}

QVariantMap header(const QString& label, bool grey = false) {
  return QVariantMap{{"kind", "header"}, {"label", label}, {"grey", grey}};
}

// The chord of a photo command as a key sequence: Cmd is Ctrl.
QString activatorOf(PhotoCommand command) {
  const auto& chords = photoShortcutOf(command).chords;
  // A command without chords yields an empty string. With several chords, the first one alone is
  // shown.
  if (chords.empty()) return {};
  const KeyChord& c = chords.front();
  int modifiers = 0;
  if (c.meta) modifiers |= Qt::ControlModifier;
  if (c.shift) modifiers |= Qt::ShiftModifier;
  if (c.alt) modifiers |= Qt::AltModifier;
  return QKeySequence(QKeyCombination(Qt::KeyboardModifiers(modifiers), Qt::Key(c.key)))
      .toString(QKeySequence::PortableText);
}

}  // namespace

// A placeholder state for a 1 by 1 picture keeps state_ non-null from the start, so properties can
// be read before open() replaces it with the real one.
EditScreenController::EditScreenController(QObject* parent)
    : QObject(parent),
      state_(std::make_unique<EditingState>(std::nullopt, 0, media::PixelSizeF{1, 1})),
      adjustRowModel_({"id", "kind", "key", "label", "icon", "value", "minimum", "maximum", "divisions",
                       "valueText", "resettable", "grey"}),
      lookTileModel_({"id", "label", "selected", "hasImage", "serial"}) {
  // The timer fires once per press; press() starts it again for the next one.
  holdTimer_.setSingleShot(true);
  holdTimer_.setInterval(PressHold::kHoldMs);
  connect(&holdTimer_, &QTimer::timeout, this, &EditScreenController::holdElapsed);
}

EditScreenController::EditScreenController(EditServices services, EditArgs args, QObject* parent)
    : EditScreenController(parent) {
  open(std::move(services), std::move(args));
}

// Coroutines may outlive this object. Each copied the shared flag before waiting, so clearing it
// here tells them to stop before they touch a member.
EditScreenController::~EditScreenController() {
  *alive_ = false;
}

void EditScreenController::setLauncher(QObject* launcher) {
  if (launcher_ == launcher) return;
  launcher_ = launcher;
  Q_EMIT launcherChanged();
  // Before componentComplete() the other properties may still be unset, so opening waits for it.
  if (completed_) tryOpen();
}

void EditScreenController::setPageKey(const QString& key) {
  if (pageKey_ == key) return;
  pageKey_ = key;
  Q_EMIT launcherChanged();
  // The page's key may come after the screen is made.
  if (completed_) tryOpen();
}

void EditScreenController::componentComplete() {
  completed_ = true;
  tryOpen();
}

// Can be called repeatedly: it returns quietly while the launcher or the arguments for the page
// key are lacking, and the next setter call tries again. Once opened, later changes of launcher or
// key no longer reload the screen.
void EditScreenController::tryOpen() {
  if (opened_) return;
  auto* launcher = qobject_cast<EditLauncher*>(launcher_.data());
  if (!launcher) return;
  auto args = launcher->argsOf(pageKey_.toStdString());
  if (!args) return;
  open(launcher->services(), std::move(*args));
}

void EditScreenController::open(EditServices services, EditArgs args) {
  opened_ = true;
  services_ = std::move(services);
  args_ = std::move(args);
  // args_ has to be stored first, since pictureSize() reads the stored dimensions from it until
  // the picture's own bytes have been measured.
  state_ =
      std::make_unique<EditingState>(args_.details.edit, int(args_.details.quarterTurns % 4), pictureSize());
  // Both loads start at once and run on after open() returns. Either may finish first, so neither
  // relies on the other's result.
  loadPicture();
  loadFaces();
  rebuild();
}

// Makes every shown value anew but hands a model new rows only when they differ from the last
// ones, so an unchanged list causes no model update. Call it after any state change that the views
// should see.
void EditScreenController::rebuild() {
  QList<QVariantMap> rows;
  for (const QVariant& row : adjustRows()) {
    QVariantMap map = row.toMap();
    const QString kind = map.value(QStringLiteral("kind")).toString();
    // Gives each entry an id that stays the same while values change, such as "row:exposure" or
    // "header:Light". The kind prefix keeps a row and a header with the same name apart.
    map.insert(QStringLiteral("id"),
               kind + QLatin1Char(':') +
                   map.value(kind == QLatin1String("row") ? QStringLiteral("key") : QStringLiteral("label"))
                       .toString());
    rows.push_back(std::move(map));
  }
  if (rows != shownRows_) {
    adjustRowModel_.setRows(rows);
    shownRows_ = std::move(rows);
    Q_EMIT rowsChanged();
  }
  notifyProperties();
  if (QVariantList chips = shapeChips(); chips != shownChips_) {
    shownChips_ = std::move(chips);
    Q_EMIT chipsChanged();
  }
  // The tile maps say whether an image exists, not which one, so redrawn pictures under the same
  // labels compare equal. The serial reveals that the pixels have changed.
  if (QVariantList tiles = lookTiles(); tiles != shownTiles_ || tilesSerial_ != shownTilesSerial_) {
    shownTiles_ = std::move(tiles);
    shownTilesSerial_ = tilesSerial_;
    QList<QVariantMap> tileRows;
    for (const QVariant& tile : shownTiles_) {
      QVariantMap map = tile.toMap();
      // The id is the tile's position, 0 for "None", which is also its index in tiles_.
      map.insert(QStringLiteral("id"), int(tileRows.size()));
      map.insert(QStringLiteral("serial"), tilesSerial_);
      tileRows.push_back(std::move(map));
    }
    lookTileModel_.setRows(tileRows);
    Q_EMIT tilesChanged();
  }
  // The shown histogram follows its sources and the brightness only; a crop or a knob row moving leaves
  // it be, and making its shapes is not free.
  const HistogramKey key{baseHistogram_ ? histogramSerial_ : -1, state_->step().brightness,
                         holding_ && hasEdits(), state_->step().tone.isNone() || !tonedHistogram_};
  // The key gathers what shownHistogram() depends on, with -1 standing for no base histogram. A
  // second comparison below still avoids a signal when a new key leads to the same shapes and
  // texts.
  if (key != histogramKey_) {
    histogramKey_ = key;
    QVariantList shapes = histogram();
    QStringList texts{histogramText(), blackClip(), whiteClip()};
    if (shapes != shownHistogram_ || texts != shownHistogramTexts_) {
      shownHistogram_ = std::move(shapes);
      shownHistogramTexts_ = std::move(texts);
      Q_EMIT histogramChanged();
    }
  }
}

// Tells the views of the properties whose values changed since last told.
void EditScreenController::notifyProperties() {
  // On the first call, groups this class's properties by their notify signal, changed or
  // cropChanged. The grouping is kept, so a new property takes part merely by naming one of the
  // two signals.
  if (notifiedProperties_.empty()) {
    const QMetaObject* meta = metaObject();
    for (const QMetaMethod& signal : {QMetaMethod::fromSignal(&EditScreenController::changed),
                                      QMetaMethod::fromSignal(&EditScreenController::cropChanged)}) {
      std::vector<QMetaProperty> properties;
      for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        if (meta->property(i).notifySignal() == signal) properties.push_back(meta->property(i));
      notifiedProperties_.emplace_back(signal, std::move(properties));
    }
    notifiedValues_.resize(notifiedProperties_.size());
  }
  for (size_t i = 0; i < notifiedProperties_.size(); ++i) {
    QVariantList values;
    for (const QMetaProperty& property : notifiedProperties_[i].second)
      values.push_back(property.read(this));
    // One differing value is enough to send the group's signal, and views then read all properties
    // of that group again.
    if (values == notifiedValues_[i]) continue;
    // Stored before the signal goes out: a slot that leads back here then finds equal values and
    // does not send the same signal again.
    notifiedValues_[i] = std::move(values);
    notifiedProperties_[i].first.invoke(this, Qt::DirectConnection);
  }
}

// Empty messages are dropped, so callers can pass a notice straight on without checking whether
// there is one.
void EditScreenController::toast(std::string_view message, bool error) {
  if (services_.toast && !message.empty()) services_.toast(std::string(message), error);
}

// The size measured from the loaded bytes wins over the stored one. At least 1 in each direction
// keeps later divisions away from zero.
media::PixelSizeF EditScreenController::pictureSize() const {
  if (bytesSize_) return *bytesSize_;
  // The stored size: the shown one already holds the edit and the turns.
  return {double(std::max<int64_t>(args_.details.storedWidth, 1)),
          double(std::max<int64_t>(args_.details.storedHeight, 1))};
}

// Gives the tone renderer the scale between the preview and the stored picture. The longer side is
// capped at 2^30 so that it fits an int, and an unknown side is passed as nullopt. Without a
// usable preview the scale is 1.
double EditScreenController::previewScale() const {
  if (!preview_ || preview_->width <= 0 || preview_->height <= 0) return 1;
  const int64_t side = std::max(args_.details.storedWidth, args_.details.storedHeight);
  return toneScaleOf(preview_->width, preview_->height,
                     side >= 1 ? std::optional<int>(int(std::min<int64_t>(side, 1 << 30))) : std::nullopt);
}

// Loading is tested first because bytes_ may still be empty then, which would otherwise read as
// unavailable.
QString EditScreenController::phase() const {
  if (loading_) return QStringLiteral("loading");
  if (!bytes_ || unavailable()) return QStringLiteral("unavailable");
  return QStringLiteral("ready");
}

bool EditScreenController::unavailable() const {
  return decodeFailed_;
}

void EditScreenController::setTool(const QString& tool) {
  if (tool_ == tool) return;
  tool_ = tool;
  rebuild();
}

QCoro::Task<> EditScreenController::loadPicture() {
  // A copy in the coroutine's own frame: after a wait, even reading alive_ through this would be
  // invalid if the controller were gone.
  auto alive = alive_;
  loading_ = true;
  decodeFailed_ = false;
  rebuild();
  std::shared_ptr<const Bytes> bytes;
  if (services_.thumbnail) {
    try {
      bytes = co_await services_.thumbnail(args_.fileId);
    } catch (...) {
      editLog().w("thumbnail not read", std::current_exception());
    }
  }
  // Has to come before any member is touched. The handler above is fine without it, as editLog()
  // is a free function.
  if (!*alive) co_return;
  loading_ = false;
  // The same bytes would decode to the same preview, so the current preview, its renders and its
  // histogram are kept.
  if (bytes && bytes_ && *bytes == *bytes_) {
    rebuild();
    co_return;
  }
  // Null bytes are stored too: with loading_ now false, that makes phase() report "unavailable".
  bytes_ = bytes;
  if (bytes) {
    bytesSize_ = jpegSize(*bytes);
    // The state was built with the stored size and is moved to the measured one before the preview
    // arrives.
    state_->setPicture(pictureSize());
  }
  rebuild();
  if (bytes) co_await loadPreview(bytes);
}

QCoro::Task<> EditScreenController::loadPreview(std::shared_ptr<const Bytes> bytes) {
  auto alive = alive_;
  // Each load takes a new number. If a second one starts while this is decoding, the numbers
  // differ afterwards and the older result is dropped.
  const int serial = ++previewSerial_;
  std::optional<Picture> picture;
  if (services_.decode) {
    try {
      picture = co_await services_.decode(bytes);
    } catch (...) {
      editLog().w("tone preview not decoded", std::current_exception());
    }
  }
  if (!*alive || serial != previewSerial_) co_return;
  QImage image;
  if (picture) {
    // The conversion can throw as well, and it counts as a failed decode. It runs before any
    // member is replaced, so a failure leaves the former preview in place.
    try {
      image = rgbaToImage(picture->rgba, picture->width, picture->height);
    } catch (...) {
      editLog().w("tone preview not decoded", std::current_exception());
      picture.reset();
    }
  }
  if (!picture) {
    decodeFailed_ = true;
    rebuild();
    co_return;
  }
  // A new shared picture instead of a change in place: a render still running holds the old one
  // and can finish with it.
  preview_ = std::make_shared<const Picture>(std::move(*picture));
  pictureImage_ = std::move(image);
  Q_EMIT pictureChanged();
  rebuild();
  // A saved edit may already carry a tone, so the first toned render starts as soon as there are
  // pixels.
  refreshTone();
  runLookTiles();
  // The histogram is counted after the picture is on screen, so a slow or failing count does not
  // delay it.
  if (!services_.levels) co_return;
  std::optional<Histogram> levels;
  try {
    levels = co_await services_.levels(*preview_);
  } catch (...) {
    editLog().w("preview levels failed", std::current_exception());
  }
  if (!*alive || serial != previewSerial_ || !levels) co_return;
  baseHistogram_ = std::move(levels);
  ++histogramSerial_;
  rebuild();
}

// Faces are optional: a failure is logged, and an empty answer changes nothing. When some are
// found, adjustRows() gains the faces row.
QCoro::Task<> EditScreenController::loadFaces() {
  if (!services_.faceBoxes) co_return;
  auto alive = alive_;
  std::vector<media::FaceBox> faces;
  try {
    faces = co_await services_.faceBoxes(args_.fileId);
  } catch (...) {
    editLog().w("face boxes not read", std::current_exception());
  }
  if (!*alive || faces.empty()) co_return;
  // Kept here for adjustRows() before the vector is moved into the state.
  faces_ = faces;
  state_->setFaces(std::move(faces));
  rebuild();
}

void EditScreenController::retry() {
  if (services_.refreshThumbnails) services_.refreshThumbnails(args_.fileId);
  // Forgetting the old bytes matters: otherwise the same bytes would count as unchanged in
  // loadPicture() and would not be decoded again.
  bytes_.reset();
  loadPicture();
}

// Preview.

void EditScreenController::afterToneChange() {
  fadeNext_ = state_->takeFade();
  rebuild();
  refreshTone();
  runLookTiles();
}

void EditScreenController::refreshTone() {
  const media::PhotoTone& tone = state_->step().tone;
  // Runs when no render is needed any more. It uses up the fade wish and ends the applying state
  // that runAuto() set.
  auto finish = [this] {
    fadeNext_ = false;
    if (autoApplying_) {
      autoApplying_ = false;
      rebuild();
    }
  };
  // Without a tone there is nothing to render: the toned image is dropped. The serial moves on
  // only if a toned histogram was in use.
  if (tone.isNone()) {
    lastToneRequest_.reset();
    if (tonedHistogram_) ++histogramSerial_;
    tonedHistogram_.reset();
    showToned(QImage(), fadeNext_);
    finish();
    rebuild();
    return;
  }
  if (!preview_ || toneBusy_) return;
  const QSize fit = toneFit();
  // The same preview, tone and size were already asked for, so the work is finished. A failed
  // render ends here too, which keeps it from being repeated endlessly.
  if (lastToneRequest_ && lastToneRequest_->preview == previewSerial_ && lastToneRequest_->tone == tone &&
      lastToneRequest_->fit == fit) {
    finish();
    return;
  }
  lastToneRequest_ = ToneRequest{previewSerial_, tone, fit};
  // Set before the call, because a coroutine runs at once up to its first wait and may even finish
  // before returning.
  toneBusy_ = true;
  renderTone(previewSerial_, preview_, tone, fit);
}

// The arguments are taken by value so that they stay valid across the wait, whatever happens to
// the members meanwhile.
QCoro::Task<> EditScreenController::renderTone(int serial, std::shared_ptr<const Picture> preview,
                                               media::PhotoTone tone, QSize fit) {
  auto alive = alive_;
  ++renders_;
  std::optional<TonedRender> result;
  try {
    // A lacking renderer takes the same path as a failing one: logged, no image, and toneBusy_
    // cleared below.
    if (!services_.renderTone) throw std::runtime_error("no tone renderer");
    result = co_await services_.renderTone(std::move(preview), tone, previewScale(), fit);
  } catch (...) {
    editLog().w("tone preview failed", std::current_exception());
  }
  if (!*alive) co_return;
  toneBusy_ = false;
  QImage image;
  // A renderer may deliver a ready image or raw pixels. The image is preferred, and raw pixels are
  // converted only without one.
  if (result && !result->image.isNull()) {
    image = std::move(result->image);
  } else if (result) {
    try {
      image = rgbaIntoImage(std::move(result->picture.rgba), result->picture.width, result->picture.height);
    } catch (...) {
      editLog().w("tone preview failed", std::current_exception());
    }
  }
  const media::PhotoTone& current = state_->step().tone;
  // A result for a tone already left behind is still shown, so the picture follows a slider while
  // it moves. It is dropped if the preview was replaced or the tone has since been removed.
  if (!image.isNull() && serial == previewSerial_ && !current.isNone()) {
    tonedHistogram_ = result->histogram;
    ++histogramSerial_;
    showToned(std::move(image), fadeNext_ && tone == current);
    rebuild();
  }
  // Picks up a tone or size that changed during the render; otherwise it ends in the finish step.
  refreshTone();
}

// A null image means the untoned picture is shown. Null after null, or an image with the same
// cache key, is no change and sends no signal. The generation number rises only when the change is
// to fade.
void EditScreenController::showToned(QImage image, bool fade) {
  if (image.isNull() && tonedImage_.isNull()) return;
  if (!image.isNull() && image.cacheKey() == tonedImage_.cacheKey()) return;
  tonedImage_ = std::move(image);
  if (fade) ++toneGeneration_;
  Q_EMIT pictureChanged();
}

QCoro::Task<> EditScreenController::runLookTiles() {
  if (!preview_ || tilesBusy_ || !services_.lookTiles) co_return;
  // Tiles show each look over the tone without a look. With one chosen, that is lookBase, so
  // switching looks alone does not require new tiles.
  const media::PhotoTone base = state_->step().look ? state_->step().lookBase : state_->step().tone;
  if (tilesDrawn_ && tilesDrawn_->preview == previewSerial_ && tilesDrawn_->tone == base) co_return;
  auto alive = alive_;
  tilesBusy_ = true;
  const int serial = previewSerial_;
  std::vector<QImage> images;
  try {
    // The shrunken pixels are kept with the preview's serial, so a knob change draws from them
    // again without shrinking the preview anew.
    if (!tilePixels_ || tilePixels_->first != serial)
      tilePixels_.emplace(serial,
                          shrinkForTiles(LookPixels{preview_->width, preview_->height, preview_->rgba}));
    const auto tiles = co_await services_.lookTiles(tilePixels_->second, base);
    for (const auto& tile : tiles)
      images.push_back(rgbaToImage(tile.rgba, tile.width, tile.height));
  } catch (...) {
    editLog().w("look tiles not drawn", std::current_exception());
    images.clear();
  }
  if (!*alive) co_return;
  tilesBusy_ = false;
  // Recorded after a failure as well; otherwise the call at the end would try the same drawing
  // again without end.
  tilesDrawn_ = ToneRequest{serial, base, {}};
  if (!images.empty()) {
    tiles_ = std::move(images);
    ++tilesSerial_;
    rebuild();
  }
  // Catches a tone or preview that changed while tilesBusy_ turned other calls away. It stops once
  // the drawn request matches the current one.
  runLookTiles();
}

// Brightness is applied by shifting the counted levels, so moving it needs no new render. While
// the original is held in view, the base is returned unshifted and untoned.
Histogram EditScreenController::shownHistogram() const {
  const Histogram base = baseHistogram_.value_or(Histogram{});
  if (holding_ && hasEdits()) return base;
  const Histogram& h = state_->step().tone.isNone() || !tonedHistogram_ ? base : *tonedHistogram_;
  return h.shifted(state_->step().brightness);
}

QVariantList EditScreenController::histogram() const {
  if (!baseHistogram_) return {};
  const Histogram h = shownHistogram();
  // All four channels share one peak, so their heights can be compared. The points lie in a 1 by 1
  // square for the view to scale, in the order red, green, blue, luma.
  const uint32_t peak = histogramPeak(h);
  QVariantList shapes;
  for (const auto* channel : {&h.red, &h.green, &h.blue, &h.luma}) {
    QVariantList points;
    for (const auto& [x, y] : histogramShape(*channel, peak, 1, 1))
      points.push_back(QPointF(x, y));
    shapes.push_back(points);
  }
  return shapes;
}

QString EditScreenController::histogramText() const {
  if (!baseHistogram_) return QString::fromStdString(edit::histogramLabel(nullptr));
  const Histogram h = shownHistogram();
  return QString::fromStdString(edit::histogramLabel(&h));
}

QString EditScreenController::blackClip() const {
  if (!baseHistogram_) return {};
  const Histogram h = shownHistogram();
  return h.clipsBlack() ? QString::fromStdString(blackClipMessage(h)) : QString();
}

QString EditScreenController::whiteClip() const {
  if (!baseHistogram_) return {};
  const Histogram h = shownHistogram();
  return h.clipsWhite() ? QString::fromStdString(whiteClipMessage(h)) : QString();
}

// Rows.

QVariantList EditScreenController::adjustRows() const {
  const EditStep& step = state_->step();
  QVariantList rows;
  if (state_->isAuto())
    rows.push_back(sliderRow("strength", "Strength", "auto_awesome", step.tone.amount, 0, 1, 100,
                             qs(percentText(step.tone.amount)), true));
  rows.push_back(header("Light"));
  rows.push_back(sliderRow("brightness", "Brightness", "brightness_6", step.brightness, -1, 1, 200,
                           qs(knobValueText(step.brightness, -1)), step.brightness != 0));
  const bool faces = !step.tone.faces.empty() || !faces_.empty();
  auto knobRow = [&](ToneKnob knob) {
    const KnobFacts& facts = knobFacts(knob);
    const double v = knobValue(step.tone, knob);
    // The lower-cased label becomes the key that comes back through setRow() and is resolved by
    // knobNamed().
    rows.push_back(sliderRow(qs(facts.label).toLower(), qs(facts.label), qs(facts.icon), v, facts.minimum, 1,
                             rowDivisions(facts.minimum), qs(knobValueText(v, facts.minimum)), v != 0));
  };
  for (ToneKnob knob : {ToneKnob::exposure, ToneKnob::contrast, ToneKnob::highlights, ToneKnob::shadows,
                        ToneKnob::whites, ToneKnob::blacks, ToneKnob::faces, ToneKnob::sky})
    if (knob != ToneKnob::faces || faces) knobRow(knob);
  rows.push_back(header("Colour", true));
  for (ToneKnob knob : {ToneKnob::warmth, ToneKnob::tint, ToneKnob::saturation, ToneKnob::vibrance})
    knobRow(knob);
  rows.push_back(header("Detail"));
  for (ToneKnob knob : {ToneKnob::clarity, ToneKnob::denoise, ToneKnob::sharpen})
    knobRow(knob);
  return rows;
}

// The order is that of kShapeChips, so a chip's position is the index chooseShape() expects.
QVariantList EditScreenController::shapeChips() const {
  const EditStep& step = state_->step();
  QVariantList chips;
  for (CropShape shape : kShapeChips)
    chips.push_back(
        QVariantMap{{"label", QString::fromStdString(shapeLabel(shape, step.shape, step.portrait))},
                    {"selected", shape == step.shape}});
  return chips;
}

QString EditScreenController::angleText() const {
  // The namespace has to be written out, because the plain name would find this method.
  return QString::fromStdString(edit::angleText(state_->step().angle));
}

QString EditScreenController::splitText() const {
  return QString::fromStdString(splitValueText(split_));
}

void EditScreenController::setSplit(double split) {
  split = std::clamp(split, 0.0, 1.0);
  if (split == split_) return;
  split_ = split;
  rebuild();
}

QString EditScreenController::badge() const {
  return qs(centreBadge(holding_, picking_, autoBusy()));
}

// Holding and picking take precedence over the automatic tone, so the busy sign waits until both
// have ended.
bool EditScreenController::badgeBusy() const {
  return !holding_ && !picking_ && autoBusy();
}

bool EditScreenController::lookCopied() const {
  return services_.clipboard && services_.clipboard->look().has_value();
}

bool EditScreenController::enhanceDenoise() const {
  const auto settings = services_.settings ? services_.settings() : std::nullopt;
  return settings && settings->denoise;
}

QVariantList EditScreenController::lookTiles() const {
  QVariantList tiles;
  const auto& look = state_->step().look;
  // Runs one past the looks, because position 0 is "None". Position 1 is therefore kEditLooks[0],
  // while pickLook() counts from that look as 0.
  for (size_t i = 0; i <= kEditLooks.size(); ++i) {
    const bool none = i == 0;
    QVariantMap tile{{"label", none ? QStringLiteral("None") : qs(lookLabel(kEditLooks[i - 1]))},
                     {"selected", none ? !look.has_value() : look == kEditLooks[i - 1]}};
    tile.insert("hasImage", i < tiles_.size());
    tiles.push_back(tile);
  }
  return tiles;
}

// Uses the numbering of pickLook(), with -1 for no look, which is one less than the tile's
// position.
int EditScreenController::chosenLook() const {
  const auto& look = state_->step().look;
  if (!look) return -1;
  return int(std::find(kEditLooks.begin(), kEditLooks.end(), *look) - kEditLooks.begin());
}

QString EditScreenController::lookName() const {
  const auto& look = state_->step().look;
  return look ? qs(lookLabel(*look)) : QString();
}

QString EditScreenController::copyKeys() const {
  return activatorOf(PhotoCommand::copyAdjustments);
}

QString EditScreenController::pasteKeys() const {
  return activatorOf(PhotoCommand::pasteAdjustments);
}

// Opens a slider gesture: remember() runs once here and not in setRow(), however many values
// follow.
void EditScreenController::beginRow(const QString&) {
  state_->remember();
  rebuild();
}

// Clamps to the range of the row, so a knob with minimum 0 turns -0.3 into 0. Brightness and
// straighten lie outside the tone and need only a rebuild; the others change the tone and start a
// render.
void EditScreenController::setRow(const QString& key, double value) {
  if (key == QLatin1String("brightness")) {
    state_->setBrightness(std::clamp(value, -1.0, 1.0));
    rebuild();
  } else if (key == QLatin1String("straighten")) {
    state_->setAngle(std::clamp(value, -45.0, 45.0));
    rebuild();
  } else if (key == QLatin1String("strength")) {
    state_->setStrength(std::clamp(value, 0.0, 1.0));
    afterToneChange();
  } else if (key == QLatin1String("look")) {
    state_->setLookStrength(std::clamp(value, 0.0, 1.0));
    afterToneChange();
  } else if (const auto knob = knobNamed(key)) {
    state_->setKnob(*knob, std::clamp(value, knobFacts(*knob).minimum, 1.0));
    afterToneChange();
  }
}

// Only the strength is saved as a setting, once at the end of the gesture. Writing !(value > 0)
// turns away NaN as well as zero and negative values.
void EditScreenController::endRow(const QString& key, double value) {
  if (key != QLatin1String("strength") || !(value > 0) || !services_.storeStrength) return;
  // The lambda captures nothing and gets its data as arguments, which are copied into the
  // coroutine. Captures would vanish with the temporary lambda, and no member is used, so the save
  // may outlive the controller.
  [](auto store, double v) -> QCoro::Task<> {
    try {
      co_await store(v);
    } catch (...) {
      editLog().w("enhance strength not saved", std::current_exception());
    }
  }(services_.storeStrength, value);
}

// Goes through the same begin, set and end steps as a drag. Strength and look rest at full effect,
// 1; the others rest at 0.
void EditScreenController::resetRow(const QString& key) {
  beginRow(key);
  const double to = key == QLatin1String("strength") || key == QLatin1String("look") ? 1.0 : 0.0;
  setRow(key, to);
  endRow(key, to);
}

// Top bar.

void EditScreenController::undo() {
  if (!state_->undo()) return;
  afterToneChange();
}

void EditScreenController::redo() {
  if (!state_->redo()) return;
  afterToneChange();
}

void EditScreenController::reset() {
  if (state_->isPristine()) return;
  state_->reset();
  // After a reset there are no edits to compare with, so the comparison ends too.
  comparing_ = false;
  afterToneChange();
}

void EditScreenController::done() {
  runSave();
}

QCoro::Task<> EditScreenController::runSave() {
  if (saving_) co_return;
  auto alive = alive_;
  media::PhotoEdit edit = state_->editToStore();
  // A tone without effect may still hold other fields. Replacing it with an empty one lets the
  // comparison with the stored edit see them as equal.
  if (edit.tone().isNone()) edit = media::PhotoEdit(edit.crop(), edit.angle(), edit.brightness(), {});
  const media::PhotoEdit stored = args_.details.edit.value_or(media::PhotoEdit());
  const int turns = state_->step().turns;
  // Brings the stored turns into 0 to 3 before comparing: -1 becomes (-1 + 4) % 4 = 3. If edit and
  // turns are both unchanged, the screen closes without writing.
  if (edit == stored && ((args_.details.quarterTurns % 4) + 4) % 4 == turns) {
    close();
    co_return;
  }
  saving_ = true;
  rebuild();
  bool ok = false;
  try {
    if (!services_.saveEdit) throw std::runtime_error("no file actions");
    // An edit without effect is passed as nullopt instead of an empty edit; the turns are passed
    // separately.
    ok = co_await services_.saveEdit(args_.fileId, edit.isNone() ? std::nullopt : std::optional(edit), "Edit",
                                     turns);
  } catch (...) {
    editLog().w("edit not saved", std::current_exception());
    // toast() reads services_, so the flag is needed inside the handler as well.
    if (*alive) toast(storage::errorMessage(std::current_exception(), "save the edit"), true);
  }
  if (!*alive) co_return;
  // saving_ stays set on success, so another done() cannot start a second save while the screen
  // closes. After a failure it is cleared, and the edit can be saved again.
  if (ok) {
    close();
    co_return;
  }
  saving_ = false;
  rebuild();
}

void EditScreenController::cancel() {
  close();
}

void EditScreenController::close() {
  holdTimer_.stop();
  Q_EMIT closed();
  if (services_.close) services_.close();
}

// Leaves grey picking first; a second press then closes the screen without saving.
void EditScreenController::escape() {
  if (picking_) {
    picking_ = false;
    rebuild();
    return;
  }
  cancel();
}

// Tone.

void EditScreenController::toggleEnhance() {
  if (state_->isAuto()) {
    state_->takeAutoOff();
    afterToneChange();
    return;
  }
  const auto settings = services_.settings ? services_.settings() : std::nullopt;
  runAuto(settings && settings->denoise,
          enhanceStrengthOf(settings ? std::optional(settings->strength) : std::nullopt));
}

QCoro::Task<> EditScreenController::runAuto(bool keepDenoise, double strength) {
  // A second run is refused while one is under way, since both would write their result into the
  // same state.
  if (!preview_ || autoBusy() || !services_.autoTone) co_return;
  auto alive = alive_;
  autoRunning_ = true;
  rebuild();
  std::optional<media::PhotoTone> result;
  try {
    // The detail crop and faces are optional services, but if a present one fails, the whole
    // attempt ends with the error message.
    std::optional<Picture> detail;
    if (services_.detailCrop) detail = co_await services_.detailCrop(args_.fileId);
    std::vector<media::FaceBox> faces;
    if (services_.faceBoxes) faces = co_await services_.faceBoxes(args_.fileId);
    // The next line reads preview_ and services_, so the check cannot wait until after the try
    // block.
    if (!*alive) co_return;
    result = co_await services_.autoTone(*preview_, std::move(detail), std::move(faces), args_.details.iso);
  } catch (...) {
    editLog().w("auto tone failed", std::current_exception());
    if (*alive) toast(storage::errorMessage(std::current_exception(), "enhance the photo"), true);
    result.reset();
  }
  if (!*alive) co_return;
  // Called even without a result: the state answers with a notice, which is shown below.
  const std::string_view notice = state_->applyAuto(result, keepDenoise, strength);
  autoRunning_ = false;
  if (result && notice.empty()) {
    // The new tone is set but not yet drawn. The flag stays until refreshTone() has nothing left
    // to render.
    autoApplying_ = true;
    afterToneChange();
    co_return;
  }
  rebuild();
  toast(notice);
}

void EditScreenController::setEnhanceDenoise(bool on) {
  // The choice is stored even when no automatic tone is on, so that the next one follows it.
  if (services_.storeDenoise) {
    [](auto store, bool v) -> QCoro::Task<> {
      try {
        co_await store(v);
      } catch (...) {
        editLog().w("enhance denoise not saved", std::current_exception());
      }
    }(services_.storeDenoise, on);
  }
  if (!state_->isAuto()) {
    rebuild();
    return;
  }
  if (on) {
    // Denoising needs a new calculation, at the strength now in use. True is passed directly
    // because the store above may not have finished. Turning it off only drops a part of the tone.
    runAuto(true, state_->step().tone.amount);
    return;
  }
  state_->dropAutoDenoise();
  afterToneChange();
}

void EditScreenController::copyLook() {
  const auto look = state_->copyLook();
  if (!look) {
    toast(notice::kNothingToCopy);
    return;
  }
  if (services_.clipboard) services_.clipboard->set(*look);
  toast(notice::kCopied);
  // Needed because the clipboard feeds lookCopied().
  rebuild();
}

void EditScreenController::pasteLook() {
  const std::optional<media::CopiedLook> copied =
      services_.clipboard ? services_.clipboard->look() : std::optional<media::CopiedLook>();
  const std::string_view notice = state_->pasteLook(copied);
  if (!notice.empty()) {
    toast(notice);
    return;
  }
  afterToneChange();
}

void EditScreenController::pickLook(int index) {
  std::optional<EditLook> look;
  // An index outside the list, such as -1, means no look.
  if (index >= 0 && index < int(kEditLooks.size())) look = kEditLooks[size_t(index)];
  // The chosen look's tile again clears it.
  if (look && look == state_->step().look) look.reset();
  state_->pickLook(look);
  afterToneChange();
}

void EditScreenController::togglePicking() {
  // Picking needs preview pixels to start, but it can be left without them.
  if (!picking_ && !preview_) return;
  picking_ = !picking_;
  if (picking_) {
    // A hold in progress is ended, so it cannot switch to the original while a grey point is being
    // chosen.
    holdTimer_.stop();
    hold_.end();
  }
  rebuild();
}

void EditScreenController::toggleCompare() {
  // Comparing cannot start without edits but can be switched off even if they are gone.
  if (!comparing_ && !hasEdits()) return;
  comparing_ = !comparing_;
  rebuild();
}

// Geometry.

void EditScreenController::chooseShape(int index) {
  if (index < 0 || index >= int(kShapeChips.size())) return;
  state_->chooseShape(kShapeChips[size_t(index)]);
  rebuild();
}

void EditScreenController::rotate() {
  state_->rotate();
  rebuild();
  // The tone stays the same, but a quarter turn changes how the picture fits the area and so
  // perhaps the render size.
  refreshTone();
}

void EditScreenController::level() {
  runLevel();
}

QCoro::Task<> EditScreenController::runLevel() {
  if (!preview_ || levelling_ || !services_.level) co_return;
  auto alive = alive_;
  levelling_ = true;
  rebuild();
  std::optional<double> found;
  try {
    found = co_await services_.level(*preview_);
  } catch (...) {
    editLog().w("level not found", std::current_exception());
    found.reset();
  }
  if (!*alive) co_return;
  levelling_ = false;
  // toast() ignores an empty notice, so this covers a found angle and a failure alike.
  toast(state_->applyLevel(found));
  rebuild();
}

void EditScreenController::setArea(double width, double height) {
  if (width == areaWidth_ && height == areaHeight_) return;
  areaWidth_ = width;
  areaHeight_ = height;
  rebuild();
  refreshTone();
}

void EditScreenController::setPixelRatio(double ratio) {
  // Written so that NaN is refused along with zero and negative ratios.
  if (!(ratio > 0) || ratio == pixelRatio_) return;
  pixelRatio_ = ratio;
  Q_EMIT pixelRatioChanged();
  refreshTone();
}

// Gives the render size needed on screen, in the preview's unturned orientation; empty means no
// reduction. A 1600 by 1200 preview turned once is 1200 by 1600. Shown 600 wide at ratio 1, k is
// 600 / 1200 = 0.5 and the result 800 by 600. At ratio 2, k is 1 and the result is empty.
QSize EditScreenController::toneFit() const {
  if (!preview_ || preview_->width <= 0 || preview_->height <= 0) return {};
  const bool odd = state_->step().turns % 2 != 0;
  const media::PixelSizeF turned{double(odd ? preview_->height : preview_->width),
                                 double(odd ? preview_->width : preview_->height)};
  const ScreenRect f = frameOnScreen(ScreenRect{0, 0, areaWidth_, areaHeight_}, turned);
  if (f.isEmpty()) return {};
  const double k = f.width() / turned.width * pixelRatio_;
  // Larger than the preview is only more pixels to tone and hand over: the view scales that up as well.
  if (!(k > 0) || k >= 1) return {};
  return QSize(std::max(1, int(std::lround(preview_->width * k))),
               std::max(1, int(std::lround(preview_->height * k))));
}

// Straightening cuts the usable picture down to an inner rectangle, and that one is fitted to the
// area. cropRect() and picturePoint() both start from this frame.
QRectF EditScreenController::frameRect() const {
  const media::PixelSizeF straightened =
      media::rotatedInnerSize(state_->turnedPicture(), state_->step().angle);
  const ScreenRect f = frameOnScreen(ScreenRect{0, 0, areaWidth_, areaHeight_}, straightened);
  if (f.isEmpty()) return {};
  return QRectF(f.left, f.top, f.width(), f.height());
}

QRectF EditScreenController::cropRect() const {
  const QRectF f = frameRect();
  if (f.isEmpty()) return {};
  const ScreenRect c =
      cropOnScreen(ScreenRect{f.left(), f.top(), f.right(), f.bottom()}, state_->step().crop);
  return QRectF(c.left, c.top, c.width(), c.height());
}

// The grip being dragged wins over the hover cursor, so the cursor holds steady when the pointer
// runs ahead of the crop edge. While picking, -1 stands for no crop cursor.
int EditScreenController::cursor() const {
  if (picking_) return -1;
  if (const auto grip = state_->dragGrip()) return int(cursorFor(grip));
  return int(hoverCursor_);
}

void EditScreenController::hover(double x, double y) {
  if (picking_ || pointerDown_) return;
  const QRectF c = cropRect();
  const auto grip = gripAt(ScreenRect{c.left(), c.top(), c.right(), c.bottom()}, x, y, kMouseGripTolerance);
  const CropCursor next = c.isEmpty() ? CropCursor::none : cursorFor(grip);
  if (next == hoverCursor_) return;
  hoverCursor_ = next;
  rebuild();
}

// One press may become a tap, a hold or a crop drag. The hold timer and the drag can both start
// here, and move() and release() settle which it was.
void EditScreenController::press(double x, double y, bool primaryOnly, bool touch) {
  pointerDown_ = true;
  moved_ = false;
  lastX_ = x;
  lastY_ = y;
  touch_ = touch;
  if (hold_.press(x, y, primaryOnly, hasEdits(), picking_)) holdTimer_.start();
  if (picking_) return;
  const QRectF f = frameRect();
  if (f.isEmpty()) return;
  if (state_->beginCropDrag(ScreenRect{f.left(), f.top(), f.right(), f.bottom()}, x, y, gripTolerance(touch)))
    rebuild();
}

void EditScreenController::move(double x, double y) {
  if (!pointerDown_) return;
  // Once the hold reports that movement has broken it, the timer is stopped, and an original
  // already shown gives way to the edited picture.
  if (hold_.move(x, y)) {
    holdTimer_.stop();
    if (holding_) {
      holding_ = false;
      Q_EMIT pictureChanged();
      rebuild();
    }
  }
  // Any movement at all rules out a tap for the rest of this press.
  if (std::hypot(x - lastX_, y - lastY_) > 0) moved_ = true;
  if (state_->dragGrip()) {
    // Receives the step since the last event, not since the press, so the last position must be
    // updated after it.
    state_->updateCropDrag(x - lastX_, y - lastY_);
    // A grip moves the crop alone: the knob rows, shape chips, look tiles and histogram stay as they were,
    // and making them again cost every pointer move of a drag.
    notifyProperties();
  }
  lastX_ = x;
  lastY_ = y;
}

// Turns a screen point into a point of the unturned picture by undoing the steps in reverse:
// centring, straightening, scale, then quarter turns. It gives nullopt when there is no frame.
std::optional<std::pair<double, double>> EditScreenController::picturePoint(double x, double y) const {
  const QRectF f = frameRect();
  const media::PixelSizeF turned = state_->turnedPicture();
  const media::PixelSizeF straightened = media::rotatedInnerSize(turned, state_->step().angle);
  if (f.isEmpty() || !(straightened.width > 0)) return std::nullopt;
  const double k = f.width() / straightened.width;
  const double a = state_->step().angle * M_PI / 180;
  const double vx = x - f.center().x(), vy = y - f.center().y();
  // Undo the straightening (clockwise on screen), then the scale: a point of the turned picture.
  double px = (vx * std::cos(a) + vy * std::sin(a)) / k + turned.width / 2;
  double py = (-vx * std::sin(a) + vy * std::cos(a)) / k + turned.height / 2;
  double pw = turned.width, ph = turned.height;
  // Undoes one clockwise quarter turn per pass. A 400 by 300 picture turned once is 300 by 400;
  // its top right corner (300, 0) gives ux = 0 and uy = 300 - 300 = 0, the original's top left.
  // The sides are swapped for the next pass.
  for (int i = 0; i < state_->step().turns; ++i) {
    const double ux = py, uy = pw - px;
    px = ux, py = uy;
    std::swap(pw, ph);
  }
  return std::pair{px, py};
}

void EditScreenController::release(double x, double y) {
  // Read before pointerDown_ is cleared, so a release without a press is not a tap.
  const bool tap = pointerDown_ && !moved_;
  pointerDown_ = false;
  hold_.end();
  holdTimer_.stop();
  if (holding_) {
    holding_ = false;
    Q_EMIT pictureChanged();
  }
  if (state_->dragGrip()) state_->endCropDrag();
  // A release after movement does not pick, and picking stays on for another try. A tap ends it,
  // even if the chosen point only brings a notice.
  if (picking_ && tap) {
    picking_ = false;
    rebuild();
    const auto point = picturePoint(x, y);
    if (!point || !preview_) return;
    const std::string_view notice = state_->pickGrey(point->first, point->second, state_->picture(),
                                                     preview_->rgba, preview_->width, preview_->height);
    if (!notice.empty()) {
      toast(notice);
      return;
    }
    afterToneChange();
    return;
  }
  rebuild();
}

// For a pointer taken away by the system: ends the hold and the drag like release(), but it never
// counts as a tap, so no grey point is picked.
void EditScreenController::cancelPointer() {
  pointerDown_ = false;
  hold_.end();
  holdTimer_.stop();
  if (holding_) {
    holding_ = false;
    Q_EMIT pictureChanged();
  }
  state_->endCropDrag();
  rebuild();
}

void EditScreenController::holdElapsed() {
  // Checked again because the edits may have been undone between the press and the timeout.
  if (!hold_.waiting() || !hasEdits()) return;
  holding_ = true;
  Q_EMIT pictureChanged();
  rebuild();
}

}  // namespace ombrel::edit
