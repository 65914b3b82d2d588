/*
 * Follows one store and turns what is known about it into a map that QML can bind to. follow
 * subscribes to the providers; their listeners put the latest value in a member and call rebuild,
 * which packs the members into a StorePageInput, runs it through storePageView and publishes the
 * result with show. page and state read that stored view, so they change only when show has run.
 * The user's actions go to the controllers or open dialogs, and their effects come back through
 * the same listeners. rebuild does nothing until follow has created watch_.
 */
#include "features/stores/screens/store_page_model.h"

#include <QDateTime>
#include <QQmlEngine>
#include <QVariantMap>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/ui/count_format.h"
#include "core/ui/qt_text.h"
#include "core/ui/size_format.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/store_errors.h"
#include "features/albums/screens/album_dialogs.h"
#include "features/stores/home/home_move_controller.h"
#include "features/stores/mirror/mirror_controller.h"
#include "features/stores/mirror/mirror_stores.h"
#include "features/stores/pick/placeables.h"
#include "features/stores/placement/placement_providers.h"
#include "features/stores/prices/store_price_providers.h"
#include "features/stores/records/store_providers.h"
#include "features/stores/screens/home_move_models.h"
#include "features/stores/screens/keep_in_dialog.h"
#include "features/stores/screens/store_removal.h"
#include "features/stores/texts/store_page_texts.h"

namespace ombrel::stores {

namespace {

// The logger is a local static, so it is built on first use and not during program start.
const ScopedLog& costLog() {
  static const ScopedLog value("store cost");
  return value;
}

QStringList listOf(const std::vector<std::string>& lines) {
  QStringList out;
  for (const auto& line : lines)
    out.push_back(QString::fromStdString(line));
  return out;
}

QVariantMap contentsRowForQml(const ContentsRow& row) {
  return {{"collectionId", qtext(row.collectionId)},
          {"title", qtext(row.title)},
          {"icon", qtext(row.icon)},
          {"subtitle", qtext(row.subtitle)}};
}

QVariantList contentsRowsForQml(const std::vector<ContentsRow>& rows) {
  QVariantList out;
  for (const auto& row : rows)
    out.push_back(contentsRowForQml(row));
  return out;
}

// The keys "everything" and "byHand" exist only when there is such a row, so QML has to look at
// everythingShown and byHandShown before reading them.
QVariantMap contentsForQml(const StoreContentsView& view) {
  QVariantMap m;
  m["everythingShown"] = view.everything.has_value();
  if (view.everything) m["everything"] = contentsRowForQml(*view.everything);
  m["elsewhere"] = contentsRowsForQml(view.elsewhere);
  m["nothingHere"] = view.nothingHere;
  m["nothingTitle"] = QString::fromUtf8(kNothingLivesHereTitle);
  m["nothingText"] = QString::fromUtf8(kNothingLivesHereText);
  m["keptHere"] = contentsRowsForQml(view.keptHere);
  m["byHandShown"] = view.byHand.has_value();
  if (view.byHand) m["byHand"] = contentsRowForQml(*view.byHand);
  m["chooseButton"] = view.chooseButton;
  m["singlesHint"] = view.singlesHint ? QString::fromUtf8(kSinglesHint) : QString();
  return m;
}

}  // namespace

// Works from its input alone, with the clock taken from rows.nowMs, so the same input gives the
// same page. Later steps build on earlier ones: the cost needs barOriginals, the price texts need
// priceRow, and the sign-in flags need refused.
StorePageView storePageView(const StorePageInput& input) {
  StorePageView view;
  view.id = input.storeId;
  // Before the list of stores is known, the view goes back with only its id filled in. That
  // differs from a known list without this store, which gives the state gone.
  if (!input.rows.stores) return view;
  const auto* entry = input.rows.stores->entryById(input.storeId);
  if (!entry) {
    view.state = StorePageView::State::gone;
    return view;
  }
  view.state = StorePageView::State::shown;
  view.name = entry->name;
  view.initial = storeInitial(entry->name);
  view.colour = entry->colour;
  view.roleLine = storeRoleLine(*entry);
  view.where = entry->place;
  if (entry->home) view.homeNote = kHomeNote;
  // An empty optional means the counts are not known, which the texts below can tell from a count
  // of zero. The bar has no such distinction and takes 0 for both.
  std::optional<ContentCount> counts;
  if (input.rows.counts)
    if (auto found = input.rows.counts->find(entry->id); found != input.rows.counts->end())
      counts = found->second;
  SpaceAnswer space;
  // For a store that is not open, space keeps its default even when the rows hold an answer, so no
  // used or free bytes reach the bar.
  if (entry->open())
    if (auto found = input.rows.spaces.find(entry->id); found != input.rows.spaces.end())
      space = found->second;
  view.originals = originalsLine(counts);
  std::optional<std::string> spaceFailure;
  if (auto failure = input.rows.spaceFailures.find(entry->id); failure != input.rows.spaceFailures.end())
    spaceFailure = failure->second;
  view.summary = pageSummaryLine(counts, pageSpaceText(*entry, space, spaceFailure));
  view.barOriginals = counts ? counts->bytes : 0;
  if (space.state == SpaceAnswer::State::answered && space.space) {
    view.barUsed = space.space->used;
    view.barFree = space.space->free;
  }
  const PricePreset* preset =
      entry->open() ? pricePresetOf(*entry, input.homeConfig ? &*input.homeConfig : nullptr) : nullptr;
  // S3 cost is worked out from bytes. A store of the library role and the home also pay for their
  // mirrored bytes: 40 GB of originals and 10 GB mirrored are billed as 50 GB, while another store
  // is billed for its 40 GB. Dropbox and OneDrive get a plan line from the space answer instead,
  // and other kinds leave cost unset.
  if (entry->kind == storage::StoreKind::s3) {
    int64_t billed = view.barOriginals;
    if (entry->role == storage::StoreRole::library || entry->home) billed += input.mirroredBytes;
    view.cost = costLine(billed, input.price, preset);
  } else if (entry->kind == storage::StoreKind::dropbox || entry->kind == storage::StoreKind::onedrive) {
    view.cost = planLine(space.state == SpaceAnswer::State::answered ? space.space : std::nullopt);
  }
  if (entry->leaving) view.leavingNote = kLeavingNote;
  view.refused = input.rows.refused.count(entry->id) > 0;
  const auto& overview = input.rows.overview;
  view.moving = storeMovingView(*entry, overview, input.rows.nowMs);
  if (view.moving.shown) {
    // These lines are made from the whole overview and not from this store's share, unlike
    // view.moving. They are filled only when this store takes part in the move.
    view.statusText = joinedMoveLines(moveLines(overview, *input.rows.stores));
    view.pauseShown = overview.leftFiles >= 1 || overview.running;
    view.paused = overview.paused;
    // Pause stays available during a run, but Move now needs files left and a mover that is
    // neither running nor paused. With 3 files left and the move paused, the page offers Resume
    // and no Move now.
    view.moveNowShown = !overview.running && !overview.paused && overview.leftFiles >= 1;
  }
  view.contents = storeContentsView(*entry, *input.rows.stores, input.contents);
  if (entry->home && input.cannotReach) view.cannotReach = *input.cannotReach;
  // While a home move is under way, an earlier interruption is not shown. The home's name is taken
  // from the first entry of the list, so this relies on the home standing first.
  if (!input.homeMoving && input.interruptedId == entry->id) {
    view.interrupted = true;
    view.homeName = input.rows.stores->entries.empty() ? "" : input.rows.stores->entries.front().name;
  }
  // This decides whether the check section shows; view.remove further down is set by its own
  // condition.
  const bool canRemove = entry->open() && !entry->home && !entry->leaving;
  if (canRemove) {
    view.checkShown = true;
    if (input.check) {
      view.checkLines = storeCheckLines(entry->name, *input.check, input.rows.nowMs);
      // A check that could not finish its work and one that found at least one failed original
      // both colour the lines as an error.
      view.checkError = input.check->problem.has_value() || input.check->failed > 0;
    }
    view.checkText = checkSectionText(view.checkLines);
    // Progress belongs to the store being checked, while the button below is disabled by a check
    // in any store. If store A is being checked, the page of B shows no progress and still cannot
    // start one.
    view.checking = input.checkingId == entry->id;
    if (view.checking) {
      view.checkProgress = checkProgressLine(input.checkDone, input.checkTotal);
      // The cast comes before the division, as whole numbers would give 0 until the end: 1 of 4 is
      // 0.25. With no total yet the share stays unset.
      if (input.checkTotal > 0)
        view.checkShare = std::clamp(static_cast<double>(input.checkDone) / input.checkTotal, 0.0, 1.0);
    }
    view.checkNowEnabled = !input.checkingId.has_value();
  }
  if (input.linksKnown) {
    // The link store may have left the list, in which case its name is passed on empty.
    const auto* linkStore = input.linkStoreId ? input.rows.stores->entryById(*input.linkStoreId) : nullptr;
    view.linkNote = linkNote(entry->home, input.linkStoreId, entry->id, linkStore ? linkStore->name : "");
  }
  const bool s3Open = entry->open() && entry->kind == storage::StoreKind::s3;
  const bool usable = entry->record && isUsableRecord(*entry->record);
  // Renaming, changing, removing and the home choice need a record this app can use. An open S3
  // store without one still gets the manage section, but with nothing in it except the price row.
  if (usable) {
    view.manage = view.rename = true;
    view.priceRow = s3Open;
    view.change =
        entry->open() && (entry->kind == storage::StoreKind::s3 || entry->kind == storage::StoreKind::webdav);
    view.makeHome = entry->role == storage::StoreRole::library && entry->open();
    if (view.makeHome) {
      const auto blocker = entry->home ? std::optional<std::string>() : homeBlocker(*entry);
      view.makeHomeLine = blocker.value_or(kMakeHomeLine);
      view.makeHomeEnabled = !blocker && !input.homeMoving;
    }
    view.remove = !entry->leaving;
  } else if (s3Open) {
    view.manage = view.priceRow = true;
  }
  if (view.priceRow) {
    const auto texts = priceRowTexts(input.price, preset);
    view.priceValue = texts.value;
    view.priceExplanation = texts.explanation;
  }
  const bool canSignInAgain =
      usable && entry->open() &&
      (entry->kind == storage::StoreKind::dropbox || entry->kind == storage::StoreKind::onedrive);
  // Signing in again is offered in one place at a time: in the menu normally, and on the refusal
  // card once the store has refused. The card offers a change of the sign-in instead for open S3
  // and WebDAV stores that have a record.
  view.signInAgain = canSignInAgain && !view.refused;
  if (view.refused) {
    view.refusedTitle = entry->name + " refused the sign-in";
    view.refusedText = canSignInAgain ? kRefusedSignInAgain : kRefusedChange;
    view.refusedSignIn = canSignInAgain;
    view.refusedChange = !canSignInAgain && entry->record && entry->open() &&
                         (entry->kind == storage::StoreKind::s3 || entry->kind == storage::StoreKind::webdav);
  }
  if (!entry->home && entry->open() && entry->role == storage::StoreRole::library)
    view.mirror = mirrorCardView(input.mirror);
  if (entry->open() && showsKeeping(*entry)) {
    view.keepingShown = true;
    // Until an answer or a failure has come in, the section shows the text for a question still
    // open, so it does not jump into the page later.
    view.keeping = input.keeping.value_or(keepingWhileAsking());
    view.keepingNote = keepingNote(*entry).value_or("");
  }
  // Clearing away leftovers waits until no move is running, and needs files of this store that are
  // resting or still due to leave.
  view.removeLeaving =
      !overview.running && (overview.leaving.count(entry->id) > 0 || overview.outgoing.count(entry->id) > 0);
  return view;
}

StorePageModel::StorePageModel(ProviderContainer* container, QObject* parent)
    : QObject(parent), container_(container) {}

StorePageModel::~StorePageModel() = default;

// One signal covers the whole page, so QML reads state and page afresh after each change. The view
// must be stored before the signal, as handlers read it at once.
void StorePageModel::show(StorePageView view) {
  view_ = std::move(view);
  Q_EMIT changed();
}

QString StorePageModel::state() const {
  switch (view_.state) {
    case StorePageView::State::locked:
      return QStringLiteral("locked");
    case StorePageView::State::gone:
      return QStringLiteral("gone");
    case StorePageView::State::shown:
      break;
  }
  return QStringLiteral("shown");
}

QVariantMap StorePageModel::page() const {
  const auto& v = view_;
  QVariantMap m;
  m["name"] = qtext(v.name);
  m["initial"] = qtext(v.initial);
  m["colour"] = v.colour;
  m["roleLine"] = qtext(v.roleLine);
  m["where"] = qtext(v.where);
  m["homeNote"] = qtext(v.homeNote);
  m["originals"] = qtext(v.originals);
  m["summary"] = qtext(v.summary);
  m["cost"] = qtext(v.cost);
  m["leavingNote"] = qtext(v.leavingNote);
  // QML numbers are doubles, so byte counts are converted here; they stay exact up to 2^53.
  m["barOriginals"] = static_cast<double>(v.barOriginals);
  // -1 tells QML that the value is unknown, which 0 could not, since an empty or a full store is a
  // real answer. movingShare and checkShare below use the same mark.
  m["barUsed"] = v.barUsed ? static_cast<double>(*v.barUsed) : -1.0;
  m["barFree"] = v.barFree ? static_cast<double>(*v.barFree) : -1.0;
  m["refused"] = v.refused;
  m["refusedTitle"] = qtext(v.refusedTitle);
  m["refusedText"] = qtext(v.refusedText);
  m["refusedChange"] = v.refusedChange;
  m["refusedSignIn"] = v.refusedSignIn;
  m["interrupted"] = v.interrupted;
  m["homeName"] = qtext(v.homeName);
  m["cannotReach"] = qtext(v.cannotReach);
  m["contents"] = contentsForQml(v.contents);
  QVariantList moving;
  for (const auto& line : v.moving.lines)
    moving.push_back(QVariantMap{{"text", qtext(line.text)}, {"muted", line.muted}});
  m["movingShown"] = v.moving.shown;
  m["moving"] = moving;
  m["movingBar"] = v.moving.barShown;
  m["movingShare"] = v.moving.share.value_or(-1.0);
  m["statusText"] = qtext(v.statusText);
  m["pauseShown"] = v.pauseShown;
  m["pauseLabel"] = v.paused ? QStringLiteral("Resume") : QStringLiteral("Pause");
  m["moveNowShown"] = v.moveNowShown;
  m["checkShown"] = v.checkShown;
  m["checkLines"] = listOf(v.checkLines);
  m["checkText"] = qtext(v.checkText);
  m["checkError"] = v.checkError;
  m["checking"] = v.checking;
  m["checkShare"] = v.checkShare.value_or(-1.0);
  m["checkProgress"] = qtext(v.checkProgress);
  m["checkNowEnabled"] = v.checkNowEnabled;
  m["checkFooter"] = qtext(checkFooter());
  m["makeHomeLine"] = qtext(v.makeHomeLine);
  m["keepingShown"] = v.keepingShown;
  m["keepingHeadline"] = qtext(v.keeping.headline.value_or(""));
  m["keepingBody"] = qtext(v.keeping.body);
  m["keepingNote"] = qtext(v.keepingNote);
  // The menu has just these two possible entries, so it is hidden when neither applies. A new
  // entry has to be added to this condition as well.
  m["menuShown"] = v.signInAgain || v.removeLeaving;
  m["linkNote"] = qtext(v.linkNote);
  m["manage"] = v.manage;
  m["rename"] = v.rename;
  m["priceRow"] = v.priceRow;
  m["priceValue"] = qtext(v.priceValue);
  m["priceExplanation"] = qtext(v.priceExplanation);
  m["change"] = v.change;
  m["makeHome"] = v.makeHome;
  m["makeHomeEnabled"] = v.makeHomeEnabled;
  m["remove"] = v.remove;
  m["signInAgain"] = v.signInAgain;
  m["removeLeaving"] = v.removeLeaving;
  m["mirrorShown"] = v.mirror.has_value();
  // The "mirror" key is missing when there is no card, so QML must test mirrorShown first.
  if (v.mirror) {
    // The tone becomes two flags; a line with any other tone has both false and is drawn plainly.
    auto lines = [](const std::vector<MirrorCardLine>& from) {
      QVariantList out;
      for (const auto& line : from)
        out.push_back(QVariantMap{{"text", qtext(line.text)},
                                  {"error", line.tone == MirrorCardLine::Tone::error},
                                  {"muted", line.tone == MirrorCardLine::Tone::muted}});
      return out;
    };
    QVariantList figures;
    for (const auto& [label, value] : v.mirror->figures)
      figures.push_back(QVariantMap{{"label", qtext(label)}, {"value", qtext(value)}});
    m["mirror"] = QVariantMap{{"status", qtext(v.mirror->status)},
                              {"attention", v.mirror->attention},
                              {"lines", lines(v.mirror->lines)},
                              {"progressShown", v.mirror->progressShown},
                              {"progress", v.mirror->progress},
                              {"progressLine", qtext(v.mirror->progressLine)},
                              {"figures", figures},
                              {"notes", lines(v.mirror->notes)},
                              {"canCopy", v.mirror->canCopy},
                              {"releaseLabel", qtext(v.mirror->releaseLabel)}};
  }
  return m;
}

// Can be called again for another store. storeId_ is set first because the listeners and the
// providers below use it, and the price is dropped so that the last store's price does not show
// under the new name.
void StorePageModel::follow(const QString& storeId) {
  if (!container_) return;
  storeId_ = storeId.toStdString();
  price_.reset();
  priceWatch_ = container_->listen(
      storePriceProvider(storeId_),
      [this](const AsyncValue<std::optional<StorePrice>>& value) {
        // While the price is being loaded again the old one stays on the page. A finished result
        // without a value clears it.
        if (value.isLoading()) return;
        price_ = value.value() ? *value.value() : std::nullopt;
        rebuild();
      },
      true, [](std::exception_ptr) {});
  try {
    mirrorWatch_ = container_->listen(
        mirrorControllerProvider,
        [this](const MirrorOverview& overview) {
          // The overview covers all stores, so the card's input is built anew with this store's
          // state picked out. active says that this store is being copied, anyActive that some
          // store is.
          MirrorCardInput input;
          if (auto state = overview.states.find(storeId_); state != overview.states.end())
            input.state = state->second;
          input.active = overview.runningId == storeId_;
          input.anyActive = overview.runningId.has_value();
          input.progress = overview.progress;
          input.waitingForUploads = overview.waitingForUploads;
          input.note = overview.hold;
          input.nowMs = QDateTime::currentMSecsSinceEpoch();
          mirror_ = input;
          rebuild();
        },
        true, [](std::exception_ptr) {});
  } catch (const std::exception&) {
    // Without the mirror controller the card says the store is not copied yet.
  }
  followContents();
  // The watch is made once and kept for later stores, as rebuild picks the store by id. On the
  // first call it comes after the other listeners, so values they deliver early are only stored,
  // and the rebuild below shows them all together.
  if (!watch_) watch_ = std::make_unique<StoresWatch>(*container_, [this] { rebuild(); });
  rebuild();
}

// Subscribes to what depends on the store or shows in its sections. The members are blanked before
// the new listeners are added; doing it afterwards would wipe values they had already delivered.
void StorePageModel::followContents() {
  watches_.clear();
  contents_ = {};
  homeMove_ = {};
  checks_ = {};
  card_.reset();
  auto quiet = [](std::exception_ptr) {};
  watches_.push_back(container_->listen(
      placementRulesProvider,
      [this](const AsyncValue<PlacementRules>& rules) {
        // Without a value, as during a first load, the last known rules stay in place, so the rows
        // do not vanish. The next three listeners do the same with their part of contents_.
        if (!rules.value()) return;
        contents_.rules = *rules.value();
        rebuild();
      },
      true, quiet));
  watches_.push_back(container_->listen(
      placeablesProvider,
      [this](const AsyncValue<std::vector<Placeable>>& placeables) {
        if (!placeables.value()) return;
        contents_.placeables = *placeables.value();
        rebuild();
      },
      true, quiet));
  watches_.push_back(container_->listen(
      collectionsInStoreProvider(storeId_),
      [this](const AsyncValue<CollectionCounts>& counts) {
        if (!counts.value()) return;
        contents_.collections = *counts.value();
        rebuild();
      },
      true, quiet));
  watches_.push_back(container_->listen(
      keptByHandProvider(storeId_),
      [this](const AsyncValue<ContentCount>& hand) {
        if (!hand.value()) return;
        contents_.hand = *hand.value();
        rebuild();
      },
      true, quiet));
  keeping_.reset();
  watches_.push_back(container_->listen(
      storeRetentionProvider(storeId_),
      [this](const AsyncValue<std::optional<storage::BucketRetention>>& retention) {
        // Unlike the contents above, a reload clears the old answer, so the page goes back to the
        // text for a question still open. A failure becomes a text of its own instead of being
        // passed over.
        if (retention.isLoading()) {
          keeping_.reset();
        } else if (retention.hasError()) {
          keeping_ = keepingAfterFailure(storage::knownErrorMessage(retention.error()));
        } else if (retention.value() && *retention.value()) {
          keeping_ = retentionSummary(**retention.value());
        }
        rebuild();
      },
      true, quiet));
  try {
    watches_.push_back(container_->listen(
        homeMoveProvider,
        [this](const HomeMoveState& state) {
          homeMove_ = state;
          rebuild();
        },
        true, quiet));
  } catch (const std::exception&) {
    // Without the home-move controller no move shows.
  }
  try {
    watches_.push_back(container_->listen(
        storeCheckProvider,
        [this](const StoreCheckState& state) {
          checks_ = state;
          rebuild();
        },
        true, quiet));
  } catch (const std::exception&) {
    // Without the check controller the store reads as not checked yet.
  }
}

void StorePageModel::openCollection(QObject* context, const QString& collectionId, const QString& name) {
  // Rows without a collection, such as "Everything in the library" and the one for files kept by
  // hand, carry an empty id, and a click on them does nothing.
  if (!container_ || collectionId.isEmpty()) return;
  openKeepInDialog(context, *container_, KeepCollection{collectionId.toStdString(), name.toStdString()});
}

void StorePageModel::togglePause() {
  if (!container_) return;
  try {
    auto& moves = container_->notifier(moveControllerProvider);
    // The present value is read from the controller and not from view_, so the toggle goes by what
    // holds at the click even if the page is behind.
    moves.setPaused(!container_->read(moveControllerProvider).paused);
  } catch (const std::exception&) {
    // No move controller: nothing moves.
  }
}

// The result of the call is dropped. The page follows the move through the watched overview.
void StorePageModel::moveNow() {
  if (!container_) return;
  try {
    (void)container_->notifier(moveControllerProvider).run(true);
  } catch (const std::exception&) {
    // No move controller: nothing moves.
  }
}

void StorePageModel::checkNow() {
  // Mirrors checkNowEnabled: a check running in any store blocks a new one, even if a click
  // arrives before the button is redrawn.
  if (!container_ || storeId_.empty() || checks_.runningId) return;
  try {
    (void)container_->notifier(storeCheckProvider).checkNow(storeId_);
  } catch (const std::exception&) {
    // No check controller: nothing is read back.
  }
}

// Returns the same card while the page stays on one store, so the state of a card in use survives
// rebuilds. Another target id gets a new one. The home's name is handed over on creation, so a
// later rename does not reach an existing card.
QObject* StorePageModel::interruptedCard() {
  const auto id = QString::fromStdString(view_.id);
  auto* card = qobject_cast<InterruptedMoveCardModel*>(card_.get());
  if (!card || card->targetId() != id) {
    card_ = std::make_unique<InterruptedMoveCardModel>(container_, id, view_.homeName);
    // card_ deletes the object itself. Without this call the QML engine could take an object
    // without a parent for its own and delete it a second time.
    QQmlEngine::setObjectOwnership(card_.get(), QQmlEngine::CppOwnership);
  }
  return card_.get();
}

void StorePageModel::copyNow() {
  // The entry comes from the watch's present list, not from the view, so a store that has just
  // left the list is not copied to.
  if (!container_ || !watch_ || !watch_->input().stores) return;
  const auto* entry = watch_->input().stores->entryById(storeId_);
  if (!entry) return;
  try {
    (void)container_->notifier(mirrorControllerProvider).runMirrors({*entry}, true);
  } catch (const std::exception&) {
    // No mirror controller: nothing copies.
  }
}

void StorePageModel::releaseHeld() {
  if (!container_ || storeId_.empty()) return;
  try {
    (void)container_->notifier(mirrorControllerProvider).allowHeldDeletes(storeId_);
  } catch (const std::exception&) {
    // No mirror controller: nothing is held.
  }
}

// Puts together a new input from the latest members every time, so no value of an earlier page
// lingers in it. Any listener may call it in any order, because missing parts have defaults or
// empty optionals.
void StorePageModel::rebuild() {
  if (!watch_) return;
  StorePageInput input;
  input.rows = watch_->input();
  input.storeId = storeId_;
  input.price = price_;
  input.mirror = mirror_.value_or(MirrorCardInput{});
  // The bytes of the mirror's target go into the cost line as well as the card, so the cost can
  // change when a mirror run reports.
  if (mirror_ && mirror_->state) input.mirroredBytes = mirror_->state->targetBytes;
  input.contents = contents_;
  // A step being set is what marks a home move as under way; interruptedId and cannotReach are
  // passed on separately.
  input.homeMoving = homeMove_.step.has_value();
  input.interruptedId = homeMove_.interruptedId;
  input.cannotReach = homeMove_.cannotReach;
  if (auto found = checks_.results.find(storeId_); found != checks_.results.end())
    input.check = found->second;
  input.checkingId = checks_.runningId;
  input.keeping = keeping_;
  input.checkDone = checks_.done;
  input.checkTotal = checks_.total;
  show(storePageView(input));
}

void StorePageModel::rename(QObject* context) {
  if (!container_ || storeId_.empty()) return;
  (void)renameStore(context, *container_, storeId_);
}

void StorePageModel::editPrice(QObject* context) {
  if (!container_ || !watch_ || !watch_->input().stores) return;
  const auto* entry = watch_->input().stores->entryById(storeId_);
  // The task outlives this call, so the entry and the price are copied into its parameters. A
  // later change of the watched list cannot pull them away while the dialog is open.
  if (!entry) return;
  (void)editStorePrice(context, *container_, *entry, price_, pricePresetOf(*entry));
}

void StorePageModel::changeStore(QObject* context) {
  // Without a registered service the click has no effect, as there is no built-in way to fall back
  // on, unlike in removeStore.
  if (const auto& change = storeScreenServices().changeStore) change(context, storeId_);
}

void StorePageModel::removeStore(QObject* context) {
  // A registered service takes the place of the built-in removal; the two do not both run.
  if (const auto& remove = storeScreenServices().removeStore) {
    remove(context, storeId_);
    return;
  }
  // The stores:: prefix is needed: inside the class the plain name finds this method and hides the
  // free function.
  if (container_ && !storeId_.empty()) (void)stores::removeStore(context, *container_, storeId_);
}

std::optional<storage::StoreRecord> renamedRecord(const std::optional<storage::StoreRecord>& stored,
                                                  const std::string& name) {
  // A missing or unusable record gives no result, and the caller then saves nothing.
  if (!stored || !isUsableRecord(*stored)) return std::nullopt;
  return stored->copyWith(std::nullopt, std::nullopt, std::nullopt, name);
}

void StorePageModel::removeLeaving(QObject* context) {
  if (container_ && !storeId_.empty()) (void)removeLeavingNow(context, *container_, storeId_);
}

// Takes the id by value, because the task goes on after the caller has returned. The container is
// only referenced and has to outlive the dialog.
QCoro::Task<> renameStore(QObject* context, ProviderContainer& container, std::string storeId) {
  try {
    auto records = container.read(storeRecordsProvider);
    auto current = co_await onWorker([records, storeId] { return records->byId(storeId); });
    auto name = co_await askAlbumName(context, "Rename store", "Rename", current ? current->name() : "");
    // Closing the dialog without a name ends quietly, as nothing was asked for.
    if (!name) co_return;
    // The record is read a second time because it may have changed or gone while the dialog was
    // open. Saving the first copy would undo such a change.
    auto stored = co_await onWorker([records, storeId] { return records->byId(storeId); });
    auto renamed = renamedRecord(stored, *name);
    if (!renamed) {
      showToast(kNothingRenamed);
      co_return;
    }
    co_await saveStoreRecord(container, *renamed);
  } catch (...) {
    // Failures of the reads, the dialog and the save all end here as a message, since the callers
    // drop the task and would not see an exception.
    showToast(storage::errorMessage(std::current_exception(), std::string("rename the store")), std::nullopt,
              ToastKind::error);
  }
}

// Asks for a price and saves it; an empty price passed to setStorePrice stands for the reset.
QCoro::Task<> editStorePrice(QObject* context, ProviderContainer& container, StoreEntry entry,
                             std::optional<StorePrice> current, const PricePreset* preset) {
  QVariantMap properties;
  properties["initialText"] = current ? qtext(priceEditText(*current)) : QString();
  // The dialog and parsePrice get the same currency, so the answer is read with the default the
  // user was shown.
  const auto currency = priceDefaultCurrency(current, preset);
  properties["defaultCurrency"] = qtext(currency);
  properties["presetText"] = qtext(priceDialogText(preset));
  properties["resetLabel"] = qtext(priceResetLabel(preset));
  properties["canClear"] = current.has_value();
  // The dialog gets a bare pointer to this local. It stays valid because the coroutine's frame
  // lives on while the dialog is awaited, so the checker must not move into a narrower scope.
  PriceChecker checker;
  properties["checker"] = QVariant::fromValue(static_cast<QObject*>(&checker));
  QVariant answer = co_await showAlbumDialog(
      context, QStringLiteral("qrc:/qt/qml/Ombrel/Stores/qml/PriceDialog.qml"), properties);
  // An invalid answer means the dialog was closed without a choice. It must not be mixed up with
  // "reset", which is an answer and goes on to the save.
  if (!answer.isValid()) co_return;
  std::optional<StorePrice> price;
  if (answer.toString() != QStringLiteral("reset")) {
    auto typed = parsePrice(answer.toString().toStdString(), currency);
    if (!typed) co_return;
    // Extra fields of the current price are carried over, so editing the amount does not lose
    // them. A first price starts with an empty object.
    price = StorePrice{typed->amount, typed->currency,
                       current ? current->extra : nlohmann::ordered_json::object()};
  }
  try {
    co_await setStorePrice(container, entry.id, price);
  } catch (...) {
    // The log gets just the type of the error, while the user sees a message made from it.
    costLog().w("a store price was not saved: " + LogError::of(std::current_exception()).typeName);
    showToast(storage::errorMessage(std::current_exception(), std::string("save the price")), std::nullopt,
              ToastKind::error);
  }
}

}  // namespace ombrel::stores
