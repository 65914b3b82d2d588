/*
 * Turns the stored details of one file into rows for QML and keeps an editor for its caption,
 * stars and tags. InfoPanel::follow starts a watch, whose values are queued to the panel's thread
 * and go through take to rebuild, the one place where the layout is made from details. Collections
 * and places load in coroutines that call rebuild again when they finish, so the rows fill in
 * steps. A generation number, raised for each file, keeps late answers for an earlier file out.
 * MetadataEditorModel wraps MetadataEditor and tells QML what to read again.
 */
#include "features/viewer/screen/info_panel.h"

#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <algorithm>

#include "core/ui/toast_state.h"
#include "core_media/src/edit/photo_edit.h"
#include "core_sync/src/db/library_db.h"
#include "features/timeline/bars/later_actions.h"

namespace ombrel::viewer {
namespace {

QVariantMap rowMap(const InfoRow& row) {
  QVariantList actions;
  for (const auto& action : row.actions)
    actions.push_back(QVariantMap{{"name", QString::fromStdString(action.name)},
                                  {"icon", QString::fromStdString(action.icon)},
                                  {"label", QString::fromStdString(action.label)}});
  QVariantList chips;
  for (const auto& chip : row.chips)
    chips.push_back(QVariantMap{{"id", QString::fromStdString(chip.id)},
                                {"label", QString::fromStdString(chip.label)},
                                {"path", QString::fromStdString(chip.path.value_or(""))}});
  return QVariantMap{{"kind", QString::fromStdString(row.kind)},
                     {"icon", QString::fromStdString(row.icon)},
                     {"title", QString::fromStdString(row.title)},
                     {"subtitle", QString::fromStdString(row.subtitle)},
                     {"dense", row.dense},
                     {"actions", actions},
                     {"chips", chips},
                     {"chipsAct", row.chipsAct}};
}

QVariantList rowList(const std::vector<InfoRow>& rows) {
  QVariantList out;
  for (const auto& row : rows)
    out.push_back(rowMap(row));
  return out;
}

QStringList textList(const std::vector<std::string>& texts) {
  QStringList out;
  for (const auto& text : texts)
    out.push_back(QString::fromStdString(text));
  return out;
}

// openChip finds the clicked place by this id, so it must give the same ids as placeChip puts in
// the chips.
std::string placeChipId(const PhotoPlace& place) {
  return std::holds_alternative<InPhotos>(place) ? "photos" : "day";
}

InfoChip placeChip(const PhotoPlace& place) {
  if (const auto* day = std::get_if<OnItsDay>(&place)) {
    const QDate date(day->day.year, day->day.month, day->day.day);
    // The C locale keeps the month in English whatever the device's language: 5 March 2024 reads
    // "That day, 5 Mar 2024".
    return {"day", "That day, " + QLocale::c().toString(date, QStringLiteral("d MMM yyyy")).toStdString(),
            std::nullopt};
  }
  return {"photos", "In Photos", std::nullopt};
}

void errorToast(const std::string& text) {
  showToast(text, std::nullopt, ToastKind::error);
}

}  // namespace

MetadataEditorModel::MetadataEditorModel(std::string fileId, const sync::db::FileDetails& details,
                                         MetadataEditor::Deps deps,
                                         std::function<std::vector<std::string>()> libraryTags,
                                         QObject* parent)
    : QObject(parent),
      editor_(std::make_unique<MetadataEditor>(std::move(fileId), details, std::move(deps))),
      libraryTags_(std::move(libraryTags)) {}

// The typed tag text lives here and not in the editor, so it is handed over before the editor is
// destroyed as a member, right after this body.
MetadataEditorModel::~MetadataEditorModel() {
  editor_->setTypedTag(tagText_.toStdString());
}

QStringList MetadataEditorModel::tags() const {
  return textList(editor_->tags());
}

QStringList MetadataEditorModel::suggestions() const {
  // An unfocused field has no suggestions, so the library's tags are not even asked for then.
  if (!tagFocused_ || !libraryTags_) return {};
  return textList(suggestTags(libraryTags_(), tagText_.toStdString(), editor_->tags()));
}

void MetadataEditorModel::setDetails(const sync::db::FileDetails& details) {
  // The caption is announced only when the editor reports a change, so an ordinary refresh of the
  // details does not make the caption field read its text again.
  if (editor_->setDetails(details)) Q_EMIT captionChanged();
  Q_EMIT detailsChanged();
  Q_EMIT starsChanged();
  Q_EMIT suggestionsChanged();
}

void MetadataEditorModel::setCaption(const QString& text) {
  editor_->setCaption(text.toStdString());
  // Longer input is cut: the field shows the cut text.
  if (editor_->caption() != text.toStdString()) Q_EMIT captionChanged();
}

void MetadataEditorModel::leaveCaption() {
  editor_->saveCaption();
}

void MetadataEditorModel::hoverStar(int star) {
  // Anything outside 1 to 5 means that no star is hovered: 6 becomes 0, and shownStars falls back
  // to the rating.
  const int hovered = star >= 1 && star <= 5 ? star : 0;
  if (hovered == hovered_) return;
  hovered_ = hovered;
  Q_EMIT starsChanged();
}

void MetadataEditorModel::clickStar(int star) {
  if (star < 1 || star > 5) return;
  editor_->clickStar(star);
}

QString MetadataEditorModel::starTooltip(int star) const {
  return QString::fromStdString(viewer::starTooltip(star, editor_->rating()));
}

void MetadataEditorModel::removeTag(const QString& tag) {
  editor_->removeTag(tag.toStdString());
}

void MetadataEditorModel::setTagText(const QString& text) {
  tagText_ = text.left(kTagMaxChars);
  Q_EMIT suggestionsChanged();
}

void MetadataEditorModel::submitTag() {
  // The text is taken out before the commit. When Enter is followed by a loss of focus, the second
  // submit finds an empty text and cannot add the same tag twice.
  const QString text = tagText_;
  tagText_.clear();
  if (editor_->commitTag(text.toStdString())) Q_EMIT tagFieldCleared();
  Q_EMIT suggestionsChanged();
}

void MetadataEditorModel::setTagFocused(bool focused) {
  if (focused == tagFocused_) return;
  tagFocused_ = focused;
  // Leaving the field counts as Enter. The flag is already false here, so whoever reads the
  // suggestions during the submit gets an empty list.
  if (!focused) submitTag();
  Q_EMIT suggestionsChanged();
}

bool MetadataEditorModel::tabTag() {
  const std::vector<std::string> library = libraryTags_ ? libraryTags_() : std::vector<std::string>{};
  // When no suggestion is taken, the typed text stays and nothing is signalled; the caller sees
  // false and can treat Tab as usual.
  if (!editor_->tabTag(tagText_.toStdString(), library)) return false;
  tagText_.clear();
  Q_EMIT tagFieldCleared();
  Q_EMIT suggestionsChanged();
  return true;
}

void MetadataEditorModel::pickSuggestion(const QString& tag) {
  // The half-typed text is dropped in favour of the picked tag; left in place, it would be
  // submitted as a tag of its own once the field loses focus.
  tagText_.clear();
  editor_->pickSuggestion(tag.toStdString());
  Q_EMIT tagFieldCleared();
  Q_EMIT suggestionsChanged();
}

InfoPanel::InfoPanel(ViewerServices services, bool canLeave, QObject* parent)
    : QObject(parent), services_(std::move(services)), canLeave_(canLeave) {
  // The row object is made once and lives as long as the panel; follow only changes its fileId
  // property.
  if (services_.infoSources) people_ = services_.infoSources->peopleRow();
  if (services_.places) {
    QPointer<InfoPanel> self(this);
    // The names may arrive after the panel is gone, hence the guarded pointer. If they arrive
    // before any details, rebuild does nothing and the later take picks them up.
    placesWatch_ = services_.places->whenLoaded([self] {
      if (self) self->rebuild();
    });
  }
}

InfoPanel::~InfoPanel() {
  *alive_ = false;
  // The watch ends before the editor is deleted, so what the editor saves on its way out is not
  // reported back to a panel being torn down.
  watch_.reset();
  // The editor saves what is still typed before the panel goes.
  delete editor_;
}

QVariantList InfoPanel::notice() const {
  return layout_.notice ? QVariantList{rowMap(*layout_.notice)} : QVariantList{};
}

QVariantList InfoPanel::facts() const {
  return rowList(layout_.facts);
}

QVariantList InfoPanel::technical() const {
  return rowList(layout_.technical);
}

QVariantList InfoPanel::right() const {
  return rowList(layout_.right);
}

void InfoPanel::follow(const std::string& id) {
  if (id == fileId_) return;
  fileId_ = id;
  if (people_) people_->setProperty("fileId", QString::fromStdString(id));
  // Values, errors and loads carry the number current when they began. If file A was followed as 1
  // and file B as 2, a queued value with 1 is ignored by take.
  const uint64_t generation = ++generation_;
  watch_.reset();
  // Every file gets a fresh editor; the old one saves as it goes.
  if (editor_) {
    delete editor_;
    editor_ = nullptr;
    Q_EMIT editorChanged();
  }
  details_.reset();
  missing_ = false;
  places_.clear();
  // Cleared so that the next file loads its own places even if it was captured at the very same
  // moment.
  placesFor_.reset();
  if (!services_.repository || id.empty()) {
    // An empty id means that no file is followed, which is not the same as missing; a real id
    // without a repository is missing.
    missing_ = !id.empty();
    layout_ = {};
    Q_EMIT contentChanged();
    return;
  }
  // Only the details are cleared by now, not layout_: loaded turns false while the rows are still
  // the last file's, and runAction refuses to act because it needs details.
  Q_EMIT contentChanged();
  QPointer<InfoPanel> self(this);
  StreamSink<std::optional<sync::db::FileDetails>> sink;
  // The stream may call from another thread: the panel takes its values on its own.
  sink.onValue = [self, generation](const std::optional<sync::db::FileDetails>& details) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, generation, details] {
          if (self) self->take(generation, details);
        },
        Qt::QueuedConnection);
  };
  sink.onError = [self, generation](std::exception_ptr) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, generation] {
          // An error counts as missing only if no details came before it; after that, the last
          // good details stay on show.
          if (self && self->generation_ == generation && !self->details_)
            self->take(generation, std::nullopt);
        },
        Qt::QueuedConnection);
  };
  try {
    watch_ = services_.repository->watchFileDetails(id, std::move(sink));
  } catch (...) {
    // A watch that fails to start ends at once in the missing state, and not in endless loading.
    take(generation, std::nullopt);
  }
}

void InfoPanel::take(uint64_t generation, std::optional<sync::db::FileDetails> details) {
  if (generation != generation_) return;
  if (!details) {
    details_.reset();
    missing_ = true;
    layout_ = {};
    if (editor_) {
      delete editor_;
      editor_ = nullptr;
      Q_EMIT editorChanged();
    }
    Q_EMIT contentChanged();
    return;
  }
  missing_ = false;
  details_ = std::move(details);
  // Collection names are read again only when the list of ids differs. The old names go at once,
  // so the rebuild below does not show them for the new memberships.
  if (details_->collectionIds != collectionIds_) {
    collectionIds_ = details_->collectionIds;
    collections_.clear();
    if (!collectionIds_.empty() && services_.infoSources) loadCollections(generation, collectionIds_);
  }
  // The places follow the file and its capture time only.
  const std::pair<int64_t, std::optional<int64_t>> capture{details_->captureMs, details_->tzOffsetMin};
  if (canLeave_ && services_.infoSources && placesFor_ != capture) {
    placesFor_ = capture;
    loadPlaces(generation);
  }
  // This does not wait for the two loads above: the rows appear now, and each load rebuilds them
  // when its answer comes.
  rebuild();
}

// Gathers all that is known at this moment and derives the whole layout anew, so take, the loads,
// setBurst and the town names can call it in any order. It then brings the editor in line with the
// layout: refreshed if it exists, made or deleted as needed.
void InfoPanel::rebuild() {
  if (!details_) return;
  InfoInput input;
  input.fileId = fileId_;
  input.details = *details_;
  input.editDescription = media::describeEdit(details_->edit, details_->quarterTurns);
  input.canLeave = canLeave_;
  input.editorAvailable = bool(photoEditorOpener());
  if (services_.places) {
    input.mapAvailable = true;
    if (details_->lat && details_->lon && sync::db::isPlausibleLatLon(*details_->lat, *details_->lon))
      input.placeLabel = services_.places->placeLabel(*details_->lat, *details_->lon);
  }
  input.collections = collections_;
  input.burstFrames = burstFrames_;
  input.mergedFrames = burstMerged_;
  input.burstMergeAvailable = merger_ != nullptr;
  for (const auto& place : places_)
    if (!std::holds_alternative<InAlbum>(place)) input.places.push_back(placeChip(place));
  layout_ = buildInfoLayout(input);
  if (layout_.editor) {
    if (editor_) {
      // The same model is kept for the same file, so a half-typed tag survives a change of
      // details.
      editor_->setDetails(*details_);
    } else {
      auto sources = services_.infoSources;
      editor_ = new MetadataEditorModel(
          fileId_, *details_, MetadataEditor::Deps{services_.actions, services_.repository, errorToast},
          [sources] { return sources ? sources->libraryTags() : std::vector<std::string>{}; }, this);
      Q_EMIT editorChanged();
    }
  } else if (editor_) {
    delete editor_;
    editor_ = nullptr;
    Q_EMIT editorChanged();
  }
  Q_EMIT contentChanged();
}

// The ids are taken by value because collectionIds_ may be replaced while the coroutine waits;
// comparing the two afterwards shows whether it was.
QCoro::Task<> InfoPanel::loadCollections(uint64_t generation, std::vector<std::string> ids) {
  std::weak_ptr<bool> alive = alive_;
  auto sources = services_.infoSources;
  std::vector<InfoCollection> found;
  try {
    auto read = sources->collections(ids);
    found = co_await std::move(read);
  } catch (...) {
    co_return;
  }
  // An answer for another file, or for memberships that changed meanwhile, is dropped.
  if (alive.expired() || generation != generation_ || ids != collectionIds_) co_return;
  collections_ = std::move(found);
  rebuild();
}

QCoro::Task<> InfoPanel::loadPlaces(uint64_t generation) {
  std::weak_ptr<bool> alive = alive_;
  auto sources = services_.infoSources;
  // The file's generation is not enough here, since a changed capture time starts a second load
  // for the same file. If loads 3 and 4 overlap, the answer to 3 is dropped whichever comes first.
  const uint64_t asked = ++placesGeneration_;
  std::vector<PhotoPlace> found;
  try {
    auto read = sources->placesOf(fileId_);
    found = co_await std::move(read);
  } catch (...) {
    co_return;
  }
  // An answer of an older load, or for another file, is dropped.
  if (alive.expired() || generation != generation_ || asked != placesGeneration_) co_return;
  places_ = std::move(found);
  rebuild();
}

void InfoPanel::openChip(const QString& rowKind, const QString& chipId) {
  if (rowKind != QStringLiteral("places") || !canLeave_ || !services_.infoSources) return;
  for (const auto& place : places_) {
    if (std::holds_alternative<InAlbum>(place) || placeChipId(place) != chipId.toStdString()) continue;
    // Copies are passed on, because going to the place can close the viewer, and the panel's own
    // id and places with it.
    const std::string id = fileId_;
    const PhotoPlace chosen = place;
    services_.infoSources->showInPlace(id, chosen);
    return;
  }
}

void InfoPanel::setBurst(std::optional<std::vector<std::string>> frames, std::vector<std::string> merged,
                         std::shared_ptr<BurstMerger> merger) {
  // The merger is compared by pointer, so another merger object causes a rebuild even with the
  // same frames.
  if (frames == burstFrames_ && merged == burstMerged_ && merger == merger_) return;
  burstFrames_ = std::move(frames);
  burstMerged_ = std::move(merged);
  merger_ = std::move(merger);
  rebuild();
}

void InfoPanel::runAction(const QString& name) {
  if (!details_) return;
  if (name == "mergeBurst") {
    // Only while the row offers it: all the frames, oldest first, lined up on this file.
    const bool offered = std::any_of(layout_.right.begin(), layout_.right.end(), [](const InfoRow& row) {
      return std::any_of(row.actions.begin(), row.actions.end(),
                         [](const auto& action) { return action.name == "mergeBurst"; });
    });
    if (!offered || !merger_ || !burstFrames_) return;
    // The frames are held newest first and read backwards here: c, b, a is merged as a, b, c.
    merger_->merge(std::vector<std::string>(burstFrames_->rbegin(), burstFrames_->rend()), fileId_);
    return;
  }
  act(name.toStdString(), fileId_);
}

// Both strings are taken by value to outlive the caller's during a wait. No member is read after a
// co_await, so an action may finish when the panel is already gone. An unknown name does nothing.
QCoro::Task<> InfoPanel::act(std::string name, std::string id) {
  if (name == "copyCoordinates") {
    if (!details_ || !details_->lat || !details_->lon) co_return;
    if (auto* clipboard = QGuiApplication::clipboard())
      clipboard->setText(QString::fromStdString(coordinatesText(*details_->lat, *details_->lon)));
    showToast("Coordinates copied");
    co_return;
  }
  if (name == "edit") {
    if (photoEditorOpener()) photoEditorOpener()(id);
    co_return;
  }
  if (name == "showOnMap") {
    if (details_ && details_->lat && details_->lon && services_.places && canLeave_)
      services_.places->showOnMap(*details_->lat, *details_->lon);
    co_return;
  }
  auto actions = services_.actions;
  if (!actions) co_return;
  try {
    if (name == "setDate") {
      auto date = actions->setDate(this, {id});
      co_await std::move(date);
    } else if (name == "resetEdit") {
      // No edit and 0 quarter turns together give back the original; clearing the edit alone would
      // leave the picture turned.
      auto reset = actions->saveEdit(id, std::nullopt, "Reset", 0, std::string("Back to the original"));
      co_await std::move(reset);
    }
  } catch (...) {
    // The file actions report their own failures.
  }
}

}  // namespace ombrel::viewer
