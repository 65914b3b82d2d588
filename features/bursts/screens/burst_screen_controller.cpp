/*
 * Drives the burst screen: it joins the compare state, the shared zoom view and the fetched
 * originals into values the page reads. open() starts the timer and the watches, whose results go
 * into the state and then through touch(), which recomputes the fit, asks for needed originals and
 * signals a change. Zooming and panning take the shorter way through onViewChanged(). Pane layouts
 * are computed afresh on each read. After close() callbacks and input are ignored, while the state
 * stays readable.
 */
#include "features/bursts/screens/burst_screen_controller.h"

#include <QEasingCurve>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

#include "core/ui/feature_screens.h"

namespace ombrel::bursts {

namespace {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

BurstScreenController::BurstScreenController(QObject* parent) : QObject(parent) {}

BurstScreenController::BurstScreenController(BurstServices services, BurstArgs args, QObject* parent)
    : QObject(parent), services_(std::move(services)), args_(std::move(args)) {}

// Closing here covers a screen that goes away without leave(); after leave() it does nothing more.
BurstScreenController::~BurstScreenController() {
  *alive_ = false;
  close();
}

void BurstScreenController::setLauncher(QObject* launcher) {
  if (launcher_ == launcher) return;
  launcher_ = launcher;
  Q_EMIT launcherChanged();
}

void BurstScreenController::setPageKey(const QString& key) {
  if (pageKey_ == key) return;
  pageKey_ = key;
  Q_EMIT launcherChanged();
  // The key may come before or after the component is complete. Whichever comes second opens the
  // screen.
  if (completed_) openFromLauncher();
}

void BurstScreenController::componentComplete() {
  completed_ = true;
  openFromLauncher();
}

void BurstScreenController::openFromLauncher() {
  auto* launcher = qobject_cast<BurstLauncher*>(launcher_);
  // The page hands its key over once the screen is made: the frames are the page's, so wait for it.
  if (!launcher || started_ || pageKey_.isEmpty()) return;
  services_ = launcher->services();
  // Arguments the launcher does not know for this key leave args_ as it was.
  if (auto args = launcher->argsOf(pageKey_.toStdString())) args_ = std::move(*args);
  open();
  touch();
}

void BurstScreenController::open() {
  if (started_) return;
  started_ = true;
  state_ = std::make_unique<BurstScreenState>(args_.files, args_.picked, args_.kept);
  originals_ = std::make_unique<BurstOriginals>(services_.fetcher);
  // Asking for an original emits this signal at once, from inside touch(), so touch() runs nested.
  // It ends there, because an id already requested is not asked for again and emits nothing.
  connect(originals_.get(), &BurstOriginals::changed, this, [this] { touch(); });
  view_.listen([this] { onViewChanged(); });
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setDuration(zoomAnimationMs);
  connect(&animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { view_.advance(value.toDouble()); });
  // Ends the move at exactly 1, whatever the last step was.
  connect(&animation_, &QVariantAnimation::finished, this, [this] { view_.advance(1); });
  UiTimers& timers = services_.timers ? *services_.timers : UiTimers::system();
  // Tells the state that the wait is over, whether or not the shots and looks have come by then.
  timer_ = timers.start(std::chrono::milliseconds(burstWaitMs), [this] {
    if (closed_) return;
    state_->setWaited();
    touch();
  });
  // The callbacks below can come after the controller is gone. They must test this pointer before
  // closed_, since closed_ is a member and can only be read while the controller lives.
  std::weak_ptr<bool> alive = alive_;
  // An edit or a turn made meanwhile changes the panes' shape.
  if (services_.facts)
    factsWatch_ = services_.facts->watchFacts([this, alive] {
      if (!alive.expired() && !closed_) touch();
    });
  if (services_.shots) {
    // An empty result means the shots could not be read. A missing service is reported the same
    // way, so the state does not wait for an answer that cannot come.
    shotsWatch_ = services_.shots(state_->key(), [this, alive](std::optional<std::vector<BurstShot>> shots) {
      if (alive.expired() || closed_) return;
      if (shots)
        state_->setShots(std::move(*shots));
      else
        state_->setShotsFailed();
      touch();
    });
  } else {
    state_->setShotsFailed();
  }
  if (services_.looks) {
    looksWatch_ = services_.looks(state_->key(), [this, alive](std::optional<BurstLooks> looks) {
      if (alive.expired() || closed_) return;
      if (looks)
        state_->setLooks(std::move(looks->looks), looks->facesKnown);
      else
        state_->setLooksFailed();
      touch();
    });
  } else {
    state_->setLooksFailed();
  }
  touch();
}

void BurstScreenController::close() {
  if (closed_) return;
  // Set before the teardown, so that anything it triggers finds the controller closed and returns.
  // It is never reset.
  closed_ = true;
  timer_.reset();
  animation_.stop();
  view_.dispose();
  // A controller that was never opened has no originals.
  if (originals_) originals_->dispose();
  shotsWatch_.reset();
  looksWatch_.reset();
  factsWatch_.reset();
}

// The one way to publish a change of state, layout or facts. It must run after the change, because
// the page reads the new values on the signal.
void BurstScreenController::touch() {
  if (closed_) return;
  // The first layout with a size decides how the panes start; later window changes leave them alone.
  if (state_ && !laidOut_ && area_.width > 0 && area_.height > 0) {
    // Waits for both width and height, which can arrive one at a time through their setters. Until
    // then the start with one or two panes is left undecided.
    state_->firstLayout(wide_);
    laidOut_ = true;
  }
  // The view's fit is the pane laid out last: the highlighted side's when it shows, else the first.
  std::optional<PaneLayout> lay = layoutOf(highlightA());
  if (!lay && state_) {
    const auto sides = state_->shownSides();
    if (!sides.empty()) lay = layoutOf(sides.front());
  }
  // Noted before the fit is replaced: viewChanged is sent from here only when a fit appears or
  // disappears, not when its size changes.
  const bool hadFit = view_.fit.has_value();
  view_.fit = lay ? std::optional<PaneFit>(lay->fit) : std::nullopt;
  requestNeeded();
  ++revision_;
  Q_EMIT changed();
  if (hadFit != view_.fit.has_value()) Q_EMIT viewChanged();
}

void BurstScreenController::onViewChanged() {
  if (closed_) return;
  // The counter tells a newly started animation from any other change of the view. Without it a
  // step of the running animation could start it over.
  if (view_.animationsStarted() != animationsSeen_) {
    animationsSeen_ = view_.animationsStarted();
    // Qt ignores start() on a running animation, so it is stopped first to begin again from 0.
    animation_.stop();
    animation_.start();
  }
  requestNeeded();
  ++viewRevision_;
  Q_EMIT viewChanged();
}

// Called on each change of state or view, so it has to be cheap to repeat: an id asked for before
// is skipped by request().
void BurstScreenController::requestNeeded() {
  if (!state_ || !originals_ || state_->phase() != BurstPhase::comparing || !state_->comparisonShown())
    return;
  for (bool side : state_->shownSides()) {
    const auto lay = layoutOf(side);
    const BurstShot* shot = state_->shotOf(side);
    if (!lay || !shot) continue;
    const RectD r = lay->fit.imageRect(view_.centre(), view_.scale());
    // The need is judged in device pixels: a picture 800 wide at a ratio of 2 covers 1600. The
    // original is asked for with its colours only, because crop, straightening and turns are
    // applied by the page.
    if (needsOriginal(*lay, r.width * dpr_))
      originals_->request(shot->id, lay->decodeLimit, coloursOf(lookOf(*shot)));
  }
}

// Gives none while nothing is compared, before the area has a size, and for a side the current
// layout does not show. Callers rely on that to skip a hidden pane.
std::optional<BurstSideBox> BurstScreenController::boxOf(bool sideA) const {
  if (!state_ || state_->phase() != BurstPhase::comparing || area_.width <= 0 || area_.height <= 0)
    return std::nullopt;
  BurstLayoutInput in;
  in.area = area_;
  in.wide = wide_;
  in.twoPanes = state_->twoPanes();
  in.highlightA = state_->highlightA();
  in.textScale = textScale_;
  in.minAspect = state_->minAspect();
  for (const auto& box : layBurstPanes(in))
    if (box.sideA == sideA) return box;
  return std::nullopt;
}

std::optional<PaneLayout> BurstScreenController::layoutOf(bool sideA) const {
  const auto box = boxOf(sideA);
  const BurstShot* shot = state_ ? state_->shotOf(sideA) : nullptr;
  // A pane squeezed to nothing counts as not laid out, so no picture is fitted into a zero width
  // or height.
  if (!box || !shot || box->pane.width <= 0 || box->pane.height <= 0) return std::nullopt;
  PaneSource source;
  source.shotWidth = shot->width;
  source.shotHeight = shot->height;
  // A size measured from the picture is passed along with the one the library recorded.
  if (auto it = measured_.find(shot->id); it != measured_.end()) source.measured = it->second;
  source.displayDecodeEdge = services_.displayDecodeEdge;
  const viewer::PictureLook look = lookOf(*shot);
  if (look.edit) {
    // The edit is copied into the function, so the function does not depend on the look it came
    // from.
    source.editOutput = [edit = *look.edit](SizeD base) {
      const media::PixelSizeF out = edit.outputSize({base.width, base.height});
      return SizeD{out.width, out.height};
    };
  }
  source.quarterTurns = look.quarterTurns;
  source.toned = viewer::toneChangesPicture(look.edit);
  return layPane(source, {box->pane.width, box->pane.height}, dpr_);
}

// Reduces a look to what changes pixel colours. The frame of the edit and the turns are left to
// the page, and doing them here as well would apply them twice.
viewer::PictureLook BurstScreenController::coloursOf(viewer::PictureLook look) {
  if (look.edit) {
    // No crop and an angle of 0, with brightness and tone taken over. An edit that only cropped is
    // then empty and is dropped altogether.
    media::PhotoEdit colours({}, 0, look.edit->brightness(), look.edit->tone());
    look.edit = colours.isNone() ? std::nullopt : std::optional(std::move(colours));
  }
  look.quarterTurns = 0;
  return look;
}

viewer::PictureLook BurstScreenController::lookOf(const BurstShot& shot) const {
  viewer::PictureLook look;
  // A shot of 4000 by 3000 gives 4000; unknown or negative sizes give 0.
  look.originalLongSide = int(std::max<int64_t>(0, std::max(shot.width, shot.height)));
  if (!services_.facts) return look;
  look.edit = services_.facts->edit(shot.id);
  // In C++ the remainder keeps the sign, so 4 is added before the second one: -1 becomes 3, and 5
  // becomes 1.
  look.quarterTurns = ((services_.facts->quarterTurns(shot.id) % 4) + 4) % 4;
  return look;
}

// Measured from the pane's own corner, like the pointer positions given to the zoom. Without a
// pane it is 0, 0.
PointD BurstScreenController::paneCentre(bool sideA) const {
  const auto box = boxOf(sideA);
  return box ? PointD{box->pane.width / 2, box->pane.height / 2} : PointD{};
}

void BurstScreenController::setLayout(bool wide, double areaWidth, double areaHeight) {
  if (wide_ == wide && area_.width == areaWidth && area_.height == areaHeight) return;
  const bool wideChanged = wide_ != wide;
  wide_ = wide;
  // Width, height and wide are all in place before the single touch(), so no layout mixes old and
  // new values.
  area_ = {areaWidth, areaHeight};
  touch();
  // The zoom chip's visibility depends on wide_ as well as on the zoom, so the view's readers are
  // told too.
  if (wideChanged) Q_EMIT viewChanged();
}

void BurstScreenController::setAreaWidth(double w) {
  if (area_.width == w) return;
  area_.width = w;
  touch();
}

void BurstScreenController::setAreaHeight(double h) {
  if (area_.height == h) return;
  area_.height = h;
  touch();
}

void BurstScreenController::setWide(bool wide) {
  if (wide_ == wide) return;
  wide_ = wide;
  touch();
  Q_EMIT viewChanged();
}

void BurstScreenController::setTextScale(double s) {
  if (textScale_ == s) return;
  textScale_ = s;
  touch();
}

void BurstScreenController::setReducedMotion(bool reduced) {
  if (view_.reducedMotion == reduced) return;
  view_.reducedMotion = reduced;
  // No layout depends on motion, so the signal is enough and touch() is not needed.
  Q_EMIT changed();
}

void BurstScreenController::setDevicePixelRatio(double dpr) {
  // A ratio of zero or less is refused, since the pixel counts of the panes are built on it.
  if (dpr_ == dpr || dpr <= 0) return;
  dpr_ = dpr;
  touch();
}

QString BurstScreenController::phase() const {
  if (!state_) return QStringLiteral("loading");
  switch (state_->phase()) {
    case BurstPhase::loading:
      return QStringLiteral("loading");
    case BurstPhase::failed:
      return QStringLiteral("failed");
    case BurstPhase::tooFew:
      return QStringLiteral("tooFew");
    case BurstPhase::comparing:
      break;
  }
  return QStringLiteral("comparing");
}

QString BurstScreenController::title() const {
  return qs(burstTitle({args_.picked}));
}

QString BurstScreenController::subtitle() const {
  if (!state_) return {};
  std::vector<std::string> parts;
  if (auto c = burstCountText(state_->words(), state_->count())) parts.push_back(*c);
  // The date is that of the first frame and is left out when its time is unknown. Missing parts
  // leave no stray comma.
  if (!state_->frames().empty() && state_->frames().front().captureMs > 0 && services_.captureDate)
    parts.push_back(services_.captureDate(state_->frames().front(), wide_));
  std::string out;
  for (const auto& p : parts)
    out += (out.empty() ? "" : ", ") + p;
  return qs(out);
}

QString BurstScreenController::emptyTitle() const {
  if (!state_) return {};
  if (state_->phase() == BurstPhase::failed)
    return args_.picked ? QStringLiteral("These photos could not be read")
                        : QStringLiteral("This burst could not be read");
  if (state_->phase() == BurstPhase::tooFew) return QStringLiteral("Nothing left to compare");
  return {};
}

QString BurstScreenController::emptyBody() const {
  if (!state_ || state_->phase() != BurstPhase::tooFew) return {};
  return args_.picked ? QStringLiteral("The other photos are no longer in the library.")
                      : QStringLiteral("The other frames of this burst are no longer in the library.");
}

QVariantList BurstScreenController::sides() const {
  QVariantList out;
  if (!state_ || state_->phase() != BurstPhase::comparing) return out;
  const auto offsets = timeOffsetTexts(state_->frames());
  const auto marks = state_->kept();
  const auto& suggestion = state_->suggestion();
  const BurstWords w = state_->words();
  for (bool side : state_->shownSides()) {
    const auto box = boxOf(side);
    const BurstShot* shot = state_->shotOf(side);
    if (!box || !shot) continue;
    const int index = side ? state_->aIndex() : state_->bIndex();
    // Only the suggested frame carries a note: its reason once settled, or that measuring still
    // goes on.
    const bool isSuggestion = suggestion && suggestion->id == shot->id;
    const bool kept = marks.count(shot->id) > 0;
    const auto note = captionNote(w, isSuggestion ? state_->settledReason() : std::nullopt,
                                  isSuggestion && state_->measuring());
    const auto keep = keepSwitchText(w, kept);
    QVariantMap m;
    m["sideA"] = side;
    m["fileId"] = qs(shot->id);
    m["x"] = box->pane.left;
    m["y"] = box->pane.top;
    m["width"] = box->pane.width;
    m["height"] = box->pane.height;
    m["captionY"] = box->caption.top;
    m["captionHeight"] = box->caption.height;
    // With a single pane there is nothing to tell apart, so neither letter nor highlight is shown.
    m["letter"] = state_->twoPanes() ? (side ? "A" : "B") : "";
    m["highlighted"] = state_->twoPanes() && side == state_->highlightA();
    m["title"] = qs(captionTitle(w, index, state_->count()));
    // The offsets were computed for all frames, so they are read by the frame's index and not by
    // the side's.
    m["detail"] = qs(captionDetail(offsets[size_t(index)], shot->sizeBytes));
    m["favorite"] = shot->favorite;
    m["rating"] = shot->rating;
    m["note"] = note ? qs(*note) : QString();
    m["noteIsReason"] = isSuggestion && state_->settledReason().has_value();
    m["kept"] = kept;
    m["keepLabel"] = qs(keep.label);
    m["keepTooltip"] = qs(keep.tooltip);
    out.push_back(m);
  }
  return out;
}

QVariantList BurstScreenController::tiles() const {
  QVariantList out;
  if (!state_ || state_->phase() != BurstPhase::comparing) return out;
  const auto marks = state_->kept();
  const BurstWords w = state_->words();
  const bool two = state_->twoPanes();
  // A tile is marked only once the reason is settled, so the mark does not move along the strip
  // while frames are still measured.
  const std::optional<std::string> suggested = state_->settledReason() && state_->suggestion()
                                                   ? std::optional(state_->suggestion()->id)
                                                   : std::nullopt;
  for (int i = 0; i < state_->count(); ++i) {
    const auto& f = state_->frames()[size_t(i)];
    // With one pane both sides keep their index, but only the highlighted side is on screen. If A
    // is at 2, B at 3 and A is highlighted, tile 2 counts as shown and tile 3 does not.
    const bool inA = i == state_->aIndex() && (two || state_->highlightA());
    const bool inB = i == state_->bIndex() && (two || !state_->highlightA());
    const bool kept = marks.count(f.id) > 0;
    const bool isSuggested = suggested && *suggested == f.id;
    QVariantMap m;
    m["index"] = i;
    m["fileId"] = qs(f.id);
    m["kept"] = kept;
    m["shown"] = inA || inB;
    m["highlighted"] = i == state_->highlightedIndex();
    m["letters"] = qs(tileLetters(two, inA, inB));
    m["number"] = i + 1;
    m["suggested"] = isSuggested;
    m["label"] = qs(tileAccessibleLabel(w, i, kept, isSuggested));
    m["checkTooltip"] = qs(keepCheckTooltip(w, kept));
    out.push_back(m);
  }
  return out;
}

QString BurstScreenController::applyText() const {
  if (!state_) return {};
  return qs(applyBarText(state_->words(), int(state_->trashIds().size()), state_->trashBytes(), wide_));
}

QString BurstScreenController::applyLabel() const {
  if (!state_) return {};
  return qs(applyButtonLabel(int(state_->kept().size()), int(state_->trashIds().size())));
}

// False before the screen has opened, although nothing would be trashed then either.
bool BurstScreenController::everyKept() const {
  return state_ && state_->trashIds().empty();
}

bool BurstScreenController::canMerge() const {
  return state_ && state_->phase() == BurstPhase::comparing && !state_->busy() && bool(services_.merge);
}

QString BurstScreenController::legendIntro() const {
  return state_ ? qs(keyLegendIntro(state_->words(), state_->twoPanes())) : QString();
}

QVariantList BurstScreenController::legend() const {
  QVariantList out;
  for (const auto& e : keyLegendEntries(twoPanes())) {
    QStringList keys;
    for (const auto& k : e.keys)
      keys << qs(k);
    out.push_back(QVariantMap{{"keys", keys}, {"meaning", qs(e.meaning)}});
  }
  return out;
}

bool BurstScreenController::zoomChipShown() const {
  return view_.zoomed() || wide_;
}

QString BurstScreenController::zoomLabel() const {
  return qs(zoomChipLabel(view_, view_.fit));
}

QString BurstScreenController::zoomTooltip() const {
  return qs(zoomChipTooltip(view_.zoomed()));
}

QString BurstScreenController::layoutTooltipOne() const {
  return qs(withKey("One frame", "1"));
}

QString BurstScreenController::layoutTooltipTwo() const {
  return qs(withKey("Two frames", "2"));
}

QString BurstScreenController::narrowLayoutTooltip() const {
  return twoPanes() ? QStringLiteral("One frame") : QStringLiteral("Two frames, one above the other");
}

bool BurstScreenController::handleKey(int key, const QString& text, int modifiers, bool autoRepeat) {
  if (!state_ || closed_) return false;
  KeyPress press;
  press.type = autoRepeat ? KeyPress::Type::repeat : KeyPress::Type::down;
  press.key = key;
  press.text = text.toStdString();
  // Control and Meta both count as ctrl, which covers the Control and Command keys of a Mac.
  press.ctrl = (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
  press.alt = (modifiers & Qt::AltModifier) != 0;
  press.shift = (modifiers & Qt::ShiftModifier) != 0;
  press.keypad = (modifiers & Qt::KeypadModifier) != 0;
  const BurstKeyResult r = state_->onKey(press);
  switch (r.action) {
    case BurstKeyAction::ignored:
      return false;
    case BurstKeyAction::consumed:
      break;
    case BurstKeyAction::leave:
      // Returns right after leaving, since the controller is closed by then and the page may be on
      // its way out.
      leave();
      return true;
    case BurstKeyAction::finish:
      finish();
      return true;
    case BurstKeyAction::actualPixels:
      // A key has no pointer position, so the zoom keeps the middle of the highlighted pane in
      // place.
      if (view_.fit) view_.toggleActualPixels(*view_.fit, paneCentre(highlightA()));
      break;
    case BurstKeyAction::backToFit:
      view_.backToFit();
      break;
    case BurstKeyAction::zoomIn:
    case BurstKeyAction::zoomOut:
      if (view_.fit)
        view_.zoomBy(*view_.fit, paneCentre(highlightA()),
                     r.action == BurstKeyAction::zoomIn ? zoomInFactor : zoomOutFactor, true);
      break;
  }
  if (r.toast && services_.toast) services_.toast(*r.toast);
  touch();
  // Sent after touch(), so the strip already has its new tiles when it scrolls.
  if (r.scrollTo) Q_EMIT scrollStripTo(*r.scrollTo);
  return true;
}

void BurstScreenController::toggleKeep(const QString& id) {
  if (!state_ || closed_) return;
  if (auto toast = state_->toggleKeep(id.toStdString()); toast && services_.toast) services_.toast(*toast);
  touch();
}

void BurstScreenController::afterStep(std::optional<int> index) {
  touch();
  if (index) Q_EMIT scrollStripTo(*index);
}

void BurstScreenController::showInHighlighted(int index) {
  if (!state_ || closed_) return;
  afterStep(state_->showInHighlighted(index));
}

void BurstScreenController::tapSide(bool sideA) {
  if (!state_ || closed_) return;
  Q_EMIT focusScreen();
  // A tap on the side that is highlighted by default still counts the first time, because it makes
  // the choice explicit. Only a repeated tap is dropped.
  if (state_->highlightSet() && state_->highlightA() == sideA) return;
  state_->highlight(sideA);
  touch();
}

void BurstScreenController::stepSide(bool sideA, int delta) {
  if (!state_ || closed_) return;
  afterStep(state_->stepSide(sideA, delta));
}

void BurstScreenController::setTwoPanes(bool two) {
  if (!state_ || closed_) return;
  state_->setTwoPanes(two);
  touch();
  Q_EMIT focusScreen();
}

void BurstScreenController::finish() {
  // The busy check keeps a second press from starting another run while the first waits for its
  // answer.
  if (!state_ || closed_ || state_->busy() || state_->phase() != BurstPhase::comparing) return;
  auto task = runFinish();
  Q_UNUSED(task);
}

// Holds the choice as it was when the user pressed the button. After each wait it first checks
// that the controller still lives and is open, because the screen can close while a question or
// the trashing is pending.
QCoro::Task<> BurstScreenController::runFinish() {
  std::weak_ptr<bool> alive = alive_;
  // Kept ids, trash ids and frames are copied before the first wait, so what is applied is what
  // was confirmed.
  auto kept = state_->kept();
  state_->setBusy(true);
  touch();
  const auto trash = state_->trashIds();
  const auto frames = state_->frames();
  const std::string suggested = state_->suggestion() ? state_->suggestion()->id : std::string();
  bool go = true;
  // Keeping every frame trashes nothing, so there is nothing to confirm.
  if (!trash.empty() && services_.confirmTrash)
    go = co_await services_.confirmTrash(QPointer<QObject>(this), trash);
  if (alive.expired() || closed_) co_return;
  // A refusal returns the screen to use with all marks unchanged.
  if (!go) {
    state_->setBusy(false);
    touch();
    co_return;
  }
  bool ok = false;
  if (services_.apply) ok = co_await services_.apply(kept, args_.onApplied, args_.picked, frames, suggested);
  if (alive.expired() || closed_) co_return;
  // Cleared before the result is looked at, so a failed apply, or one without a service, leaves a
  // screen that can be used again.
  state_->setBusy(false);
  touch();
  if (ok) leave();
}

void BurstScreenController::merge() {
  if (!canMerge()) return;
  // The suggested frame is passed as the reference, or none while there is no suggestion.
  const std::optional<std::string> reference =
      state_->suggestion() ? std::optional(state_->suggestion()->id) : std::nullopt;
  services_.merge(state_->frameIds(), reference);
}

void BurstScreenController::leave() {
  if (closed_) return;
  // Copied first, because calling it may destroy this controller and services_ with it. Closing
  // comes before the call, so the watches and holds are let go by then.
  auto go = services_.leave;
  close();
  if (go) go();
}

void BurstScreenController::pressZoomChip() {
  if (!view_.fit || closed_) return;
  // Any zoom goes back to the fit first; only from the fit does the chip go to actual pixels.
  if (view_.zoomed())
    view_.backToFit();
  else
    view_.toggleActualPixels(*view_.fit, paneCentre(highlightA()));
}

void BurstScreenController::wheel(bool sideA, double x, double y, double dy) {
  const auto lay = layoutOf(sideA);
  if (!lay || closed_) return;
  // The point under the pointer, in the pane's own coordinates, is where the zoom is centred. The
  // view is shared, so the other pane follows.
  view_.zoomBy(lay->fit, {x, y}, wheelZoomFactor(dy));
}

void BurstScreenController::doubleTap(bool sideA, double x, double y) {
  const auto lay = layoutOf(sideA);
  if (!lay || closed_) return;
  view_.toggleActualPixels(lay->fit, {x, y});
}

void BurstScreenController::gestureStart(bool, bool touch) {
  // The kind of pointer is fixed at the start and holds for the whole gesture.
  gesture_.start(view_, touch ? PointerKind::touch : PointerKind::mouse);
}

void BurstScreenController::gestureUpdate(bool sideA, double x, double y, double dx, double dy,
                                          double scale) {
  if (closed_) return;
  const auto lay = layoutOf(sideA);
  // A pane that vanished during the gesture passes no fit, and the gesture is still told of the
  // movement.
  gesture_.update(view_, lay ? std::optional(lay->fit) : std::nullopt, {x, y}, {dx, dy}, scale);
}

void BurstScreenController::gestureEnd(bool sideA, double vx, double vy) {
  if (closed_) return;
  // The end of a gesture can ask for another frame; a result other than 0 moves this side by that
  // many.
  if (const int step = gesture_.end(view_, {vx, vy}); step != 0) stepSide(sideA, step);
}

QVariantMap BurstScreenController::picture(bool sideA) const {
  QVariantMap m;
  const auto lay = layoutOf(sideA);
  const BurstShot* shot = state_ ? state_->shotOf(sideA) : nullptr;
  if (!lay || !shot) return m;
  const RectD r = lay->fit.imageRect(view_.centre(), view_.scale());
  const double drawn = r.width * dpr_;
  // The same reckoning as in requestNeeded(), so the picture the page wants is the one that was
  // asked for.
  const bool need = needsOriginal(*lay, drawn);
  m["x"] = r.left;
  m["y"] = r.top;
  m["width"] = r.width;
  m["height"] = r.height;
  m["needOriginal"] = need;
  m["fileId"] = QString::fromStdString(shot->id);
  // False again once the zoom is back below the need, even if the original is already decoded.
  m["hasOriginal"] = need && originals_ && !originals_->pictureOf(shot->id).isNull();
  m["loading"] = originals_ && originals_->isLoading(shot->id);
  // True from one device pixel for each decoded pixel on. A picture 8000 wide decoded at a scale
  // of 0.5 has 4000, so it turns crisp when drawn at least 4000 device pixels wide.
  m["crisp"] = drawn >= lay->fit.pixelWidth * lay->decodeScale;
  // The pictures are drawn whole, with the edit's colours; the pane's edited frame lays out its crop and
  // straightening on the base size, then turns it.
  const viewer::PictureLook look = lookOf(*shot);
  m["turns"] = look.quarterTurns;
  m["baseWidth"] = lay->base.width;
  m["baseHeight"] = lay->base.height;
  // Sent only for a crop or a straightening. An edit of colours alone needs no frame, as
  // coloursOf() already puts it into the picture.
  m["edit"] = look.edit && (!look.edit->isFullFrame() || look.edit->angle() != 0)
                  ? QVariant(QVariantMap{{QStringLiteral("crop"),
                                          QVariantList{look.edit->crop().left, look.edit->crop().top,
                                                       look.edit->crop().right, look.edit->crop().bottom}},
                                         {QStringLiteral("angle"), look.edit->angle()}})
                  : QVariant();
  return m;
}

void BurstScreenController::reportAspect(const QString& id, double aspect) {
  if (!state_ || closed_ || aspect <= 0) return;
  state_->setAspect(id.toStdString(), aspect);
  touch();
}

void BurstScreenController::setMeasured(const QString& id, double width, double height) {
  // Sizes below one pixel are ignored, which also keeps the division for the aspect from dividing
  // by zero.
  if (closed_ || width < 1 || height < 1) return;
  const SizeD size{width, height};
  auto& slot = measured_[id.toStdString()];
  // The same size reported again ends here, so a page that measures after each change does not
  // keep setting off new ones.
  if (slot == size) return;
  slot = size;
  // A measured size also settles the shape: 4000 by 3000 gives an aspect of about 1.33.
  if (state_) state_->setAspect(id.toStdString(), width / height);
  touch();
}

// Both calls must use the same name, since it ties the launcher to the page registered under it.
// The launcher is passed as a plain pointer, so it has to stay alive as long as the screen can be
// opened.
void registerBurstScreen(BurstLauncher* launcher) {
  auto& screens = FeatureScreens::instance();
  screens.add(QStringLiteral("BurstScreen"), QStringLiteral("qrc:/qt/qml/Ombrel/Bursts/qml/BurstScreen.qml"));
  screens.setModel(QStringLiteral("BurstScreen"), launcher);
}

}  // namespace ombrel::bursts
