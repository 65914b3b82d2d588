/*
 * Drives the steps of adding a store and the single step of changing one, and holds the form, the
 * chosen offer and the results for the view. On connect, primary() runs check(), which signs in
 * first where the kind needs it, builds a candidate record and tests it on a worker. For a new
 * store the result waits in checked_ until add() saves it; a change goes through saveChange() and
 * writeChange(). busy_ keeps a second action from starting, and life_ tells a resumed coroutine
 * whether the model still exists. changed() and guideChanged() make the view read the properties
 * again.
 */
#include "features/stores/add/store_flow_model.h"

#include <qcoro/qcorotask.h>

#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include "core/async/worker.h"
#include "core/home_store/home_store.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/ui/open_external_url.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/dropbox/dropbox_config.h"
#include "core_storage/src/onedrive/onedrive_config.h"
#include "core_storage/src/s3/s3_config.h"
#include "core_storage/src/webdav/webdav_config.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "features/links/contracts/link_hosting.h"
#include "features/onboarding/flow/guide_rows.h"
#include "features/onboarding/flow/pasted_endpoint.h"
#include "features/onboarding/flow/storage_options.h"
#include "features/onboarding/flow/webdav_presets.h"
#include "features/stores/add/guided_form.h"
#include "features/stores/flow/flow_frame.h"
#include "features/stores/mirror/mirror_controller.h"
#include "features/stores/move/move_controller.h"
#include "features/stores/pick/picker_models.h"
#include "features/stores/problems/s3_endpoint_check.h"
#include "features/stores/problems/webdav_problem.h"
#include "features/stores/records/store_providers.h"
#include "features/stores/signin/sign_in_provider.h"
#include "features/stores/signin/store_sign_in.h"

namespace ombrel::stores {

using storage::StoreKind;
using storage::StoreRole;

namespace {

const ScopedLog kAddLog("stores.add");

constexpr const char* kWaitingForBrowser =
    "Waiting for the browser. Finish the sign-in there, then come back here.";

// Takes the task into its own frame, so a caller that cannot wait may drop the returned handle.
QCoro::Task<> detachedTask(QCoro::Task<> task) {
  co_await std::move(task);
}

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

std::string stepText(FlowStep step) {
  switch (step) {
    case FlowStep::kind:
      return "kind";
    case FlowStep::provider:
      return "provider";
    case FlowStep::connect:
      return "connect";
    case FlowStep::name:
      return "name";
    case FlowStep::holds:
      return "holds";
    case FlowStep::contents:
      return "contents";
  }
  return "kind";
}

// The listed WebDAV services: those with a preset ("Another WebDAV server" is the plain form).
std::vector<std::string> davOffers() {
  // offers() and chooseOffer() both build their list here, so an index from the view names the
  // same service in both.
  std::vector<std::string> out;
  for (const auto& slug : webDavOptionSlugs())
    if (webDavPresetFor(slug)) out.push_back(slug);
  return out;
}

// The pointers outlive this call, as s3Offer_ keeps one, so storageOptions() has to return a
// collection that lasts.
std::vector<const StorageOption*> s3Offers() {
  std::vector<const StorageOption*> out;
  for (const auto& option : storageOptions())
    if (option.s3Preset) out.push_back(&option);
  return out;
}

// check.rejection must be set, as it is read without a test. The unreachable case is split by the
// probe: listing without writing, no listing, and no useful probe each get their own sentence.
std::string rejectionText(const storage::MirrorCheck& check) {
  using storage::MirrorRejection;
  switch (*check.rejection) {
    case MirrorRejection::sameBucket:
      return "This is the home itself. A store has to be another place.";
    case MirrorRejection::unreachable:
      if (check.probe && check.probe->canList && !check.probe->canWrite)
        return "These keys can list the bucket but not write to it. Check that they may write.";
      if (check.probe && !check.probe->canList)
        return "These keys cannot list the bucket. Check the keys, the bucket name and the region.";
      return "It could not be reached. Check the address and the connection.";
    case MirrorRejection::otherLibrary:
      return "This place holds another library. Two libraries never share one.";
    case MirrorRejection::unreadableBundle:
      return "This place holds a key bundle that cannot be read. Nothing was written to it.";
    case MirrorRejection::notEmpty:
      return "This place holds other things and no library. Use an empty folder or bucket, or one that "
             "already "
             "holds this library.";
  }
  return "It could not be reached. Check the address and the connection.";
}

// Converts between two enums by number, so both must keep the same order. A value inserted in one
// alone would compile and yield the wrong problem.
std::optional<MirrorRejection> davRejection(const storage::MirrorCheck& check) {
  if (!check.rejection) return std::nullopt;
  return static_cast<MirrorRejection>(static_cast<int>(*check.rejection));
}

}  // namespace

// An entry with a kind and a record makes this a change, which starts at connect with the stored
// values. Otherwise the entry is dropped and a new id is made at once, because the picker, the
// colour and the record all need the same one.
StoreFlowModel::StoreFlowModel(ProviderContainer* container, std::optional<StoreEntry> entry, QObject* parent)
    : QObject(parent), container_(container), entry_(std::move(entry)) {
  if (entry_ && entry_->kind && entry_->record) {
    kind_ = entry_->kind;
    step_ = FlowStep::connect;
    id_ = entry_->id;
    old_ = entry_->record;
    role_ = entry_->role;
    try {
      if (kind_ == StoreKind::s3) {
        auto config = old_->s3Config();
        endpoint_ = qs(config.endpoint().toString());
        // An empty region is shown as "auto", the value check() puts in for an empty field.
        region_ = qs(config.region().empty() ? "auto" : config.region());
        bucket_ = qs(config.bucket());
        accessKey_ = qs(config.accessKey());
        pathStyle_ = config.pathStyle();
        // The stored secret stays out of the form's field. An empty field on a change then means
        // that this one is kept.
        oldSecret_ = config.secretKey();
      } else if (kind_ == StoreKind::webdav) {
        auto config = old_->webDavConfig();
        address_ = qs(config.baseUrlText());
        user_ = qs(config.user());
        oldSecret_ = config.password();
      }
    } catch (const std::exception&) {
      // A configuration that does not read leaves the fields empty.
    }
  } else {
    entry_.reset();
    id_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  }
  picker_ = new PlacementPickerModel(container_, id_, {}, this);
  // The labels of both buttons depend on the ticks, so a tick has to refresh the model's own
  // properties too.
  connect(picker_, &PlacementPickerModel::ticksChanged, this, &StoreFlowModel::changed);
  if (container_) {
    // The signer is read from the container when a sign-in starts, not when the model is built.
    // The signal is handed on so that an abort from the model reaches it.
    signIn_ = [container = container_](CloudProvider provider,
                                       storage::AbortSignal signal) -> QCoro::Task<SignedIn> {
      auto signer = container->read(storeSignInProvider);
      co_return co_await signer->signIn(provider, std::move(signal));
    };
    openPage_ = [container = container_](std::string address) {
      // This lambda captures nothing and takes its values as parameters, which are copied into the
      // coroutine's frame. Captures would be gone at the first suspension, because the lambda
      // object ends with the surrounding call.
      auto open = [](ProviderContainer* container, std::string page) -> QCoro::Task<> {
        bool took = false;
        if (ChannelRegistry* channels = container->read(signInChannelsProvider)) {
          auto channel = std::make_shared<MethodChannel>(*channels, channelName("handoff"), ChannelSide::App);
          took = co_await openExternalUrl(channel, std::move(page));
        }
        // took also stays false when there is no channel registry, so both cases give the same
        // toast.
        if (!took) showToast("No browser took the link.", std::nullopt, ToastKind::info);
      };
      (void)detachedTask(open(container, std::move(address)));
    };
  }
}

// Stops a sign-in that still waits for the browser, so that it does not go on for a closed flow.
StoreFlowModel::~StoreFlowModel() {
  if (abort_) abort_->abort();
}

// previewName goes through the same finalStoreName() as the saved record, so the headings show the
// name the store will really get.
StepContext StoreFlowModel::context() const {
  return {kind_, editing(), old_ ? old_->name() : "",
          finalStoreName(name_.toStdString(), defaultName().toStdString()), role_};
}

QString StoreFlowModel::stepName() const {
  return qs(stepText(step_));
}
QString StoreFlowModel::kindName() const {
  return kind_ ? qs(std::string(storage::nameOf(*kind_))) : QString();
}
QString StoreFlowModel::title() const {
  return qs(stepHeading(step_, context(), guided()).title);
}
QString StoreFlowModel::subtitle() const {
  return qs(stepHeading(step_, context(), guided()).subtitle.value_or(""));
}
// The connect step of a change has no step numbers, so this falls back to an empty text and
// stepShare() to 0.
QString StoreFlowModel::stepLine() const {
  auto heading = stepHeading(step_, context(), guided());
  return qs(flowStepLine(heading.step, heading.steps).value_or(""));
}
double StoreFlowModel::stepShare() const {
  auto heading = stepHeading(step_, context(), guided());
  return flowStepShare(heading.step, heading.steps).value_or(0);
}

// Connect is the first step of a change, so nothing lies behind it; there back() would close the
// flow.
bool StoreFlowModel::backShown() const {
  if (busy_ || step_ == FlowStep::kind) return false;
  return !(editing() && step_ == FlowStep::connect);
}

QString StoreFlowModel::primaryLabel() const {
  switch (step_) {
    case FlowStep::kind:
    case FlowStep::provider:
      return {};
    case FlowStep::connect:
      // With a finished sign-in this step continues like that of the other kinds, so the label
      // changes from signing in to checking and "Continue".
      if (signsIn(kind_) && !signedIn_) {
        if (busy_) return QStringLiteral("Signing in");
        return kind_ == StoreKind::onedrive ? QStringLiteral("Sign in with Microsoft")
                                            : QStringLiteral("Sign in with Dropbox");
      }
      if (busy_) return QStringLiteral("Checking");
      return editing() ? QStringLiteral("Check and save") : QStringLiteral("Continue");
    case FlowStep::name:
    case FlowStep::holds:
      return QStringLiteral("Continue");
    case FlowStep::contents:
      return qs(addButtonLabel(busy_.has_value(), role_, picker_->ticked().size()));
  }
  return {};
}

bool StoreFlowModel::primaryEnabled() const {
  if (busy_) return false;
  // A full copy needs an empty place or one that holds this library already. With 12 objects and
  // no library the button is off for the library role and on for photos.
  if (step_ == FlowStep::holds && role_ == StoreRole::library && checked_ && !checked_->check.holdsLibrary &&
      checked_->check.objects > 0)
    return false;
  return true;
}

QString StoreFlowModel::secondaryLabel() const {
  if (step_ == FlowStep::kind) return QStringLiteral("Cancel");
  if (step_ == FlowStep::connect && signsIn(kind_) && signedIn_ && !busy_)
    return QStringLiteral("Sign in again");
  // "Later" shows while something is ticked. secondary() then clears the ticks and adds the store
  // without sending anything yet.
  if (step_ == FlowStep::contents && role_ == StoreRole::photos && !picker_->ticked().empty() && !busy_)
    return QStringLiteral("Later");
  return {};
}

QVariantList StoreFlowModel::offers() const {
  QVariantList out;
  if (kind_ == StoreKind::s3) {
    for (const auto* option : s3Offers())
      out.push_back(QVariantMap{{"title", qs(option->name)}, {"line", qs(option->description)}});
  } else if (kind_ == StoreKind::webdav) {
    for (const auto& slug : davOffers())
      out.push_back(
          QVariantMap{{"title", qs(webDavOptionName(slug))}, {"line", qs(webDavOptionDescription(slug))}});
  }
  return out;
}

void StoreFlowModel::setAddress(const QString& address) {
  if (address == address_) return;
  address_ = address;
  // An address recognised as a listed service turns the plain form of a new store into that
  // service's guided form. chooseDavOffer() then rebuilds address_ from the service's fields. With
  // an offer already chosen, or on a change, the text is taken as it is.
  if (!editing() && !davOffer_ && kind_ == StoreKind::webdav) {
    if (auto match = webDavMatchForUrl(address.toStdString())) chooseDavOffer(match->slug, match->values);
  }
  Q_EMIT changed();
}

QString StoreFlowModel::offerName() const {
  if (davOffer_) return qs(webDavOptionName(*davOffer_));
  if (s3Offer_) return qs(s3Offer_->name);
  return {};
}

void StoreFlowModel::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  // From now on check() leaves the name alone instead of putting in the default. Choosing another
  // kind clears the flag.
  nameEdited_ = true;
  Q_EMIT changed();
}

QString StoreFlowModel::defaultName() const {
  const std::string name = defaultStoreName(kind_, bucket_.toStdString(), address_.toStdString());
  // A changed store keeps its own name; a new one must not read as a store the library already has.
  if (old_ || !container_ || name.empty()) return qs(name);
  // The store's own id is left out, or a store already listed under it would count as its own
  // rival and get a number.
  std::vector<std::string> taken;
  try {
    for (const auto& entry : container_->read(libraryStoresProvider).entries)
      if (entry.id != id_) taken.push_back(entry.name);
  } catch (...) {
    // When the library's stores cannot be read, the name is given without the comparison.
    return qs(name);
  }
  return qs(distinctStoreName(
      name, storePlaceName(kind_, bucket_.toStdString(), endpoint_.toStdString(), address_.toStdString()),
      taken));
}

QString StoreFlowModel::roleName() const {
  return qs(std::string(storage::nameOf(role_)));
}

QObject* StoreFlowModel::picker() const {
  return picker_;
}

// The colour depends on the library's other stores, with the home left out. Before a check there
// is no record, so the new entry goes in with its id alone. Without a container, or when reading
// fails, it is 1.
int StoreFlowModel::colour() const {
  if (!container_) return 1;
  try {
    auto stores = container_->read(libraryStoresProvider);
    std::vector<StoreListEntry> list;
    for (const auto& entry : stores.entries)
      if (!entry.home) list.push_back({entry.id, entry.record});
    return newStoreColour(stores.homeId, list,
                          {id_, checked_ ? std::optional(checked_->record) : std::nullopt});
  } catch (...) {
    return 1;
  }
}

// Empty until there is a check result. The view gets ready sentences, and an empty text stands for
// a note that does not apply.
QVariantMap StoreFlowModel::holds() const {
  QVariantMap out;
  if (!checked_) return out;
  std::optional<int64_t> size;
  if (container_) {
    try {
      auto usage = container_->read(storageUsageProvider);
      // Originals and thumbnails both go into a full copy, so 40 GB and 2 GB are compared as 42
      // GB. Without a finished measurement the size stays unknown, and fitText() does not warn.
      if (usage.value() && usage.value()->measured)
        size = usage.value()->originalBytes + usage.value()->thumbnailBytes;
    } catch (...) {
    }
  }
  const std::optional<int64_t> free = checked_->space ? checked_->space->free : std::nullopt;
  auto fit = fitText(size, free);
  out["fit"] = qs(fit.text);
  out["fitWarns"] = fit.warns;
  out["free"] = qs(freeText(free));
  out["holdsLibrary"] = checked_->check.holdsLibrary ? qs(kHoldsThisLibrary) : QString();
  out["sameProvider"] = checked_->check.sameProvider ? qs(kSameProvider) : QString();
  out["blocked"] =
      !checked_->check.holdsLibrary && checked_->check.objects > 0 ? qs(kBlockedByObjects) : QString();
  return out;
}

// Puts a check result in place without running check(), so that the later steps can be shown.
void StoreFlowModel::showChecked(storage::StoreRecord record, storage::MirrorCheck check,
                                 std::optional<storage::StoreSpace> space) {
  checked_ = Checked{std::move(record), std::move(check), space};
  Q_EMIT changed();
}

void StoreFlowModel::showStatus(std::optional<std::string> busy, std::optional<std::string> error,
                                QVariantMap fieldErrors) {
  busy_ = std::move(busy);
  error_ = std::move(error);
  fieldErrors_ = std::move(fieldErrors);
  Q_EMIT changed();
}

void StoreFlowModel::showSignedIn(SignedIn signedIn) {
  signedIn_ = std::move(signedIn);
  Q_EMIT changed();
}

// The status and the field errors belong to the step being left, so they are cleared with the
// move. The picker is switched on again because check() disables it before it moves on.
void StoreFlowModel::goTo(FlowStep step) {
  step_ = step;
  busy_.reset();
  error_.reset();
  fieldErrors_.clear();
  picker_->setEnabled(true);
  Q_EMIT changed();
}

// Also ends the running action: it clears busy_ and frees the picker, so a coroutine that fails
// can call this and return.
void StoreFlowModel::showError(std::string text) {
  busy_.reset();
  error_ = std::move(text);
  picker_->setEnabled(true);
  Q_EMIT changed();
}

void StoreFlowModel::chooseKind(const QString& kindText) {
  auto kind = storage::storeKindByName(kindText.toStdString());
  if (!kind || editing()) return;
  // A sign-in, a check result and an offer are worth nothing for another kind. Choosing the same
  // kind again keeps them, for instance after going back. The role returns to the kind's starting
  // one in both cases.
  if (kind != kind_) {
    signedIn_.reset();
    checked_.reset();
    s3Offer_ = nullptr;
    davOffer_.reset();
    guide_ = nullptr;
    nameEdited_ = false;
    Q_EMIT guideChanged();
  }
  kind_ = kind;
  role_ = startingRole(*kind);
  // kind_ has to be set before this, since the step list depends on it: S3 goes on to provider,
  // Dropbox straight to connect.
  next();
}

void StoreFlowModel::chooseS3Offer(const StorageOption* offer) {
  guide_ = offer ? storageGuideFor(offer->id) : nullptr;
  // Compared before s3Offer_ is overwritten. Endpoint and region belong to the old service and are
  // cleared; picking the same one again keeps what was typed.
  if (offer != s3Offer_) {
    endpoint_.clear();
    region_.clear();
  }
  s3Offer_ = offer;
  davOffer_.reset();
  if (offer && offer->s3Preset) pathStyle_ = offer->s3Preset->pathStyle;
  Q_EMIT guideChanged();
}

// Fills each field of the preset from the given values, else from its default, else with nothing.
// Without a preset the fields and the offer stay as they were.
void StoreFlowModel::chooseDavOffer(const std::string& slug, const WebDavValues& values) {
  guide_ = webDavGuideFor(slug);
  const WebDavPreset* preset = webDavPresetFor(slug);
  if (!preset) return;
  davFields_.clear();
  davLastValues_.clear();
  for (const WebDavField& field : preset->fields) {
    auto given = values.find(field.key);
    const QString text = qs(given != values.end() ? given->second : field.defaultValue.value_or(""));
    davFields_[field.key] = text;
    // Keeps the text from before the next edit; setDavField() needs it to recognise a pasted
    // address.
    davLastValues_[field.key] = text;
  }
  davOffer_ = slug;
  s3Offer_ = nullptr;
  // Must follow the assignment of davOffer_, because buildAddress() finds the preset through it.
  buildAddress();
  Q_EMIT guideChanged();
}

// Null means the plain form, where the address is typed by hand.
const WebDavPreset* StoreFlowModel::davPreset() const {
  return davOffer_ ? webDavPresetFor(*davOffer_) : nullptr;
}

// Trims a copy for building addresses, so the fields themselves keep the blanks while the user
// types.
WebDavValues StoreFlowModel::davTrimmed() const {
  WebDavValues values;
  for (const auto& [key, text] : davFields_)
    values[key] = text.trimmed().toStdString();
  return values;
}

// Derives address_, and for some services user_, from the fields. When the fields give no address,
// address_ becomes empty instead of keeping the last one, and validateGuided() can report it. It
// sends no signal; the callers do.
void StoreFlowModel::buildAddress() {
  const WebDavPreset* preset = davPreset();
  if (!preset) return;
  const auto values = davTrimmed();
  auto url = preset->endpointFor(values);
  const QString address = url ? qs(url->toString()) : QString();
  if (address != address_) address_ = address;
  // Some services use one of their own fields as the user name. It is copied to user_, and
  // showsUser() hides the separate field.
  if (preset->userField) {
    auto found = values.find(*preset->userField);
    const QString user = found == values.end() ? QString() : qs(found->second);
    if (user != user_) user_ = user;
  }
}

// A guide counts only together with an offer of the current kind, and not on a change. The methods
// that read guide_ test this first, as guide_ may be null.
bool StoreFlowModel::guided() const {
  if (editing() || !guide_) return false;
  if (kind_ == StoreKind::s3) return s3Offer_ != nullptr;
  if (kind_ == StoreKind::webdav) return davOffer_.has_value();
  return false;
}

QVariantList StoreFlowModel::guideSteps() const {
  return guided() ? guideStepsFor(guide_, false) : QVariantList();
}

QString StoreFlowModel::guideLinkTitle() const {
  return guided() ? qs(guide_->linkTitle) : QString();
}

QVariantList StoreFlowModel::regions() const {
  QVariantList list;
  if (!s3Offer_ || !s3Offer_->s3Preset) return list;
  for (const StorageRegion& region : s3Offer_->s3Preset->regions)
    list.append(QVariantMap{{"id", qs(region.id)},
                            {"label", qs(region.label)},
                            {"entry", qs(region.label + " (" + region.id + ")")}});
  return list;
}

// Four regions give true, five give false.
bool StoreFlowModel::regionChips() const {
  return s3Offer_ && s3Offer_->s3Preset && s3Offer_->s3Preset->regions.size() < 5;
}

// A region that the preset does not list gives an empty text, so a typed one is not shown as a
// picked entry.
QString StoreFlowModel::selectedRegion() const {
  if (!s3Offer_ || !s3Offer_->s3Preset) return {};
  const std::string id = region_.trimmed().toStdString();
  return s3Offer_->s3Preset->region(id) ? qs(id) : QString();
}

QString StoreFlowModel::endpointHint() const {
  if (s3Offer_ && s3Offer_->s3Preset && s3Offer_->s3Preset->endpointHint)
    return qs(*s3Offer_->s3Preset->endpointHint);
  return QStringLiteral("https://…");
}

QVariantList StoreFlowModel::davFields() const {
  QVariantList list;
  const WebDavPreset* preset = davPreset();
  if (!preset) return list;
  for (const WebDavField& field : preset->fields) {
    QVariantList choices;
    for (const WebDavChoice& choice : field.choices)
      choices.append(QVariantMap{{"value", qs(choice.value)}, {"label", qs(choice.label)}});
    list.append(QVariantMap{{"key", qs(field.key)},
                            {"label", qs(field.label)},
                            {"hint", qs(field.hint)},
                            {"choice", field.kind == WebDavFieldKind::choice},
                            {"choices", choices}});
  }
  return list;
}

// Decoded for reading, so %20 shows as a space; address_ keeps its encoding.
QString StoreFlowModel::folderHelp() const {
  return QUrl::fromPercentEncoding(address_.toUtf8());
}

bool StoreFlowModel::showsUser() const {
  const WebDavPreset* preset = davPreset();
  return !preset || !preset->userField;
}

QString StoreFlowModel::userLabel() const {
  const WebDavPreset* preset = davPreset();
  return preset ? qs(guidedUserLabel(preset->userKind)) : QStringLiteral("User");
}

QString StoreFlowModel::passwordLabel() const {
  const WebDavPreset* preset = davPreset();
  return preset ? qs(guidedPasswordLabel(preset->appPassword)) : QStringLiteral("App password");
}

QString StoreFlowModel::sizeLine() const {
  const WebDavPreset* preset = davPreset();
  // davOffer_ can be read here because davPreset() gives a preset only when it is set.
  if (!guided() || !preset || !preset->largestFile) return {};
  return qs(largestFileLine(webDavOptionName(*davOffer_), *preset->largestFile));
}

void StoreFlowModel::setEndpoint(const QString& endpoint) {
  if (endpoint == endpoint_) return;
  endpoint_ = endpoint;
  // With a guide, a pasted endpoint that names its region sets the region as well. One without a
  // region leaves the field as it was.
  if (guided() && kind_ == StoreKind::s3) {
    if (auto region = regionOfPastedEndpoint(endpoint.toStdString())) region_ = qs(*region);
  }
  Q_EMIT changed();
}

void StoreFlowModel::chooseRegion(const QString& id) {
  if (busy_ || !s3Offer_ || !s3Offer_->s3Preset) return;
  // A preset that cannot build an endpoint from the region alone leaves the typed one; the region
  // is taken in both cases.
  if (auto endpoint = s3Offer_->s3Preset->endpointFor(id.toStdString())) endpoint_ = qs(*endpoint);
  region_ = id;
  Q_EMIT changed();
}

QString StoreFlowModel::davValue(const QString& key) const {
  auto found = davFields_.find(key.toStdString());
  return found == davFields_.end() ? QString() : found->second;
}

// A key that is not among the preset's fields is ignored, and so is an unchanged text, which keeps
// the view from setting off a round of signals.
void StoreFlowModel::setDavField(const QString& key, const QString& text) {
  auto found = davFields_.find(key.toStdString());
  if (found == davFields_.end() || found->second == text) return;
  found->second = text;
  QString& last = davLastValues_[found->first];
  // The old text is copied before it is replaced, because spreadPastedAddress() needs both to tell
  // a pasted address from typing.
  const QString before = last;
  last = text;
  if (const WebDavPreset* preset = davPreset()) {
    // A whole address pasted into one field goes to every field it names; that field keeps its own part.
    if (auto spread = spreadPastedAddress(*preset, before.toStdString(), text.toStdString())) {
      for (const auto& [readKey, value] : *spread) {
        auto field = davFields_.find(readKey);
        if (field == davFields_.end()) continue;
        field->second = qs(value);
        davLastValues_[readKey] = field->second;
      }
    }
  }
  buildAddress();
  Q_EMIT changed();
}

// Leaves the guide but keeps address_ and user_, so the plain form opens with what the fields had
// built.
void StoreFlowModel::enterAddressMyself() {
  if (busy_ || !davOffer_) return;
  davOffer_.reset();
  guide_ = nullptr;
  Q_EMIT guideChanged();
  Q_EMIT changed();
}

void StoreFlowModel::openGuidePage() {
  if (guided() && openPage_) openPage_(guide_->signUpUrl);
}

QString StoreFlowModel::nextField(const QString& field) const {
  if (!guided()) return {};
  auto next = nextInFocusOrder(guidedFocusOrder(*guide_, davPreset()), field.toStdString());
  return next ? qs(*next) : QString();
}

// A negative index means that no listed service was picked and leads to the plain form. An index
// past the end returns before next(), so the flow stays on this step.
void StoreFlowModel::chooseOffer(int index) {
  if (index < 0) {
    s3Offer_ = nullptr;
    davOffer_.reset();
    guide_ = nullptr;
    Q_EMIT guideChanged();
  } else if (kind_ == StoreKind::s3) {
    auto offers = s3Offers();
    if (index >= static_cast<int>(offers.size())) return;
    chooseS3Offer(offers[index]);
  } else if (kind_ == StoreKind::webdav) {
    const auto slugs = davOffers();
    if (index >= static_cast<int>(slugs.size())) return;
    chooseDavOffer(slugs[index], {});
  }
  next();
}

void StoreFlowModel::chooseRole(const QString& role) {
  if (auto parsed = storage::storeRoleByName(role.toStdString())) role_ = *parsed;
  Q_EMIT changed();
}

// Looks up the current step in the list for the current kind. At the last step, or when the step
// is not in the list, nothing happens.
void StoreFlowModel::next() {
  const auto list = steps();
  auto at = std::find(list.begin(), list.end(), step_);
  if (at == list.end() || at + 1 == list.end()) return;
  goTo(*(at + 1));
}

// A sign-in that still waits is aborted first, as its result would belong to a step no longer
// shown. On the first step, and on the connect step of a change, going back closes the flow.
void StoreFlowModel::back() {
  cancelSignIn();
  const auto list = steps();
  auto at = std::find(list.begin(), list.end(), step_);
  if (at == list.begin() || at == list.end() || (editing() && step_ == FlowStep::connect)) {
    Q_EMIT closed();
    return;
  }
  goTo(*(at - 1));
}

void StoreFlowModel::cancelSignIn() {
  if (abort_) abort_->abort();
}

void StoreFlowModel::answer(bool yes) {
  if (!pendingChange_) return;
  // Taken out and cleared before anything else, so a second answer finds no change to write.
  auto pending = std::move(*pendingChange_);
  pendingChange_.reset();
  if (!yes) {
    showError("Nothing was changed.");
    return;
  }
  // The model and the life token come in as parameters, so they live in the coroutine's frame and
  // not in this short-lived lambda. self is used after the wait only when the model still exists.
  auto run = [](StoreFlowModel* self, std::weak_ptr<bool> life,
                storage::StoreRecord record) -> QCoro::Task<> {
    const bool saved = co_await self->writeChange(std::move(record), true);
    if (!life.expired() && saved) Q_EMIT self->closed();
  };
  (void)detachedTask(run(this, life_, std::move(pending)));
}

// check() and add() run up to their first wait within this call and set busy_ before it, so a
// second press returns at the top.
void StoreFlowModel::primary() {
  if (busy_) return;
  switch (step_) {
    case FlowStep::connect:
      (void)detachedTask(check());
      break;
    case FlowStep::name:
    case FlowStep::holds:
      next();
      break;
    case FlowStep::contents:
      (void)detachedTask(add());
      break;
    default:
      break;
  }
}

void StoreFlowModel::secondary() {
  if (step_ == FlowStep::kind) {
    Q_EMIT closed();
  } else if (step_ == FlowStep::connect && signedIn_ && !busy_) {
    // The old sign-in goes first. If the new one is cancelled, the step asks for a sign-in again
    // instead of continuing with the former account.
    signedIn_.reset();
    (void)detachedTask(signInNow());
  } else if (step_ == FlowStep::contents && !busy_) {
    // Without ticks add() skips the placement and just saves the store.
    picker_->setTicked({});
    (void)detachedTask(add());
  }
}

// Collects a message per field and returns whether there was none. Earlier messages are cleared
// first, so a corrected field loses its own. Kinds that sign in have no fields, and check() does
// not call this for them.
bool StoreFlowModel::validate() {
  fieldErrors_.clear();
  auto put = [&](const char* key, const std::optional<std::string>& problem) {
    if (problem) fieldErrors_[QString::fromUtf8(key)] = qs(*problem);
  };
  if (guided()) {
    validateGuided();
  } else if (kind_ == StoreKind::s3) {
    put("endpoint", addressProblemFor(StoreKind::s3, endpoint_.toStdString()));
    put("bucket", requiredProblem(bucket_.toStdString()));
    put("accessKey", accessKeyProblemFor(accessKey_.toStdString(), secret_.toStdString(), oldSecret_,
                                         editing(), s3Offer_ != nullptr));
    put("secret", secretProblemFor(StoreKind::s3, editing(), secret_.toStdString()));
  } else if (kind_ == StoreKind::webdav) {
    put("address", addressProblemFor(StoreKind::webdav, address_.toStdString()));
    put("user", requiredProblem(user_.toStdString()));
    put("secret", secretProblemFor(StoreKind::webdav, editing(), secret_.toStdString()));
  }
  Q_EMIT changed();
  return fieldErrors_.isEmpty();
}

// Walks through the guide's inputs, so just the fields the guide asks for are checked. validate()
// has cleared the messages before.
void StoreFlowModel::validateGuided() {
  auto put = [&](const std::string& key, const std::optional<std::string>& problem) {
    // The first message for a key stays; a guide that asks for the same field in two steps does
    // not overwrite it.
    if (problem && !fieldErrors_.contains(qs(key))) fieldErrors_[qs(key)] = qs(*problem);
  };
  const WebDavPreset* preset = davPreset();
  const std::string secret = secret_.toStdString();
  for (const GuideStep& step : guide_->allSteps) {
    for (const GuideInput& input : step.inputs) {
      switch (input.kind) {
        case GuideInputKind::region:
          if (s3Offer_)
            put("region",
                regionPickProblem(*s3Offer_, region_.trimmed().toStdString(),
                                  guideAsks(*guide_, GuideInputKind::endpoint), endpoint_.toStdString()));
          break;
        case GuideInputKind::endpoint:
          if (s3Offer_) put("endpoint", checkEndpointText(endpoint_.toStdString(), s3Offer_));
          break;
        case GuideInputKind::bucket:
          put("bucket", bucketProblem(storage::trimSpace(bucket_.toStdString())));
          break;
        case GuideInputKind::keys:
          // editing is passed as false because guided() excludes a change, so the secret has to be
          // typed here.
          put("accessKey", accessKeyProblemFor(accessKey_.toStdString(), secret, oldSecret_, false, true));
          put("secret", secretProblemFor(*kind_, false, secret));
          break;
        case GuideInputKind::user:
          if (showsUser()) put("user", requiredProblem(user_.toStdString()));
          break;
        case GuideInputKind::password:
          put("secret", secretProblemFor(*kind_, false, secret));
          break;
        case GuideInputKind::field: {
          const WebDavField* field = preset && input.key ? preset->field(*input.key) : nullptr;
          if (!field) break;
          const std::string value = davValue(qs(field->key)).trimmed().toStdString();
          // The prefix keeps a service's own field key apart from fixed keys such as "user" or
          // "secret".
          put("dav." + field->key,
              field->kind == WebDavFieldKind::choice ? choiceProblem(value) : requiredProblem(value));
          break;
        }
      }
    }
  }
  // Every field filled, yet the service's address does not come out of them: say so at the first one.
  if (kind_ == StoreKind::webdav && fieldErrors_.isEmpty() && preset && !preset->fields.empty()) {
    if (auto problem = addressProblemFor(StoreKind::webdav, address_.toStdString()))
      put("dav." + preset->fields.front().key, problem);
  }
}

QCoro::Task<> StoreFlowModel::signInNow() {
  if (!kind_ || !signsIn(kind_)) co_return;
  if (kind_ == StoreKind::onedrive || !signIn_) {
    showError("This build cannot sign in there yet.");
    co_return;
  }
  storage::AbortSignal signal;
  abort_ = signal;
  // The new sign-in may bring another account, so an earlier check result no longer holds.
  checked_.reset();
  error_.reset();
  busy_ = kWaitingForBrowser;
  Q_EMIT changed();
  std::weak_ptr<bool> life = life_;
  try {
    auto result = co_await signIn_(CloudProvider::dropbox, signal);
    if (life.expired()) co_return;
    signedIn_ = std::move(result);
    abort_.reset();
    // The check that follows sets its own status; a busy one left here would stop it.
    busy_.reset();
    Q_EMIT changed();
  } catch (const SignInFailure& failure) {
    if (life.expired()) co_return;
    abort_.reset();
    busy_.reset();
    // A cancel is the user's own choice, so the step just becomes usable again, without an error
    // text.
    if (failure.problem() == SignInProblem::cancelled) {
      Q_EMIT changed();
    } else {
      showError(failure.message());
    }
    co_return;
  } catch (...) {
    if (life.expired()) co_return;
    abort_.reset();
    kAddLog.w("sign-in failed", std::current_exception());
    showError(storage::errorMessage(std::current_exception(), std::string("sign in")));
    co_return;
  }
  // signedIn_ is set by now, so check() goes on to the test and does not come back here.
  co_await check();
}

// Tests the place before anything is stored. It reads the library and the home, builds a candidate
// record, refuses the home itself and a move away from shared links, and probes the place on a
// worker. A new store then moves to the next step, a change goes to saveChange(). Failures after
// busy_ is set end in showError(), which clears it.
QCoro::Task<> StoreFlowModel::check() {
  if (!kind_ || busy_) co_return;
  if (signsIn(kind_) && !signedIn_) {
    co_await signInNow();
    co_return;
  }
  if (!signsIn(kind_) && !validate()) co_return;
  if (!container_) co_return;
  std::optional<LibraryStores> stores;
  std::optional<HomeStore> home;
  try {
    stores = container_->read(libraryStoresProvider);
    home = container_->read(homeStoreProvider);
  } catch (...) {
    co_return;  // locked
  }
  if (!stores || !home) co_return;
  const StoreEntry* homeEntry = stores->entryById(stores->homeId);
  std::shared_ptr<storage::ObjectStore> homeClient = homeEntry ? homeEntry->store : nullptr;
  // The test compares the place with the home, so it needs the home's open client.
  if (!homeClient) co_return;

  busy_ = signsIn(kind_) ? "Signed in. Checking that Ombrel can write to its folder."
                         : "Checking that Ombrel can write there.";
  error_.reset();
  // Ticks must not change while the test runs; goTo() and showError() switch the picker on again.
  picker_->setEnabled(false);
  Q_EMIT changed();
  std::weak_ptr<bool> life = life_;
  const bool adding = !editing();
  const std::string action = adding ? "add the store" : "check the store";

  // The candidate: its record and, for S3, its configuration.
  const int64_t createdMs = old_ ? old_->createdMs() : QDateTime::currentMSecsSinceEpoch();
  const std::string recordName = old_ ? old_->name() : defaultName().toStdString();
  const std::string secret = candidateSecret(*kind_, secret_.toStdString(), editing(), oldSecret_);
  std::optional<storage::StoreRecord> record;
  std::optional<storage::S3Config> s3;
  try {
    if (kind_ == StoreKind::s3) {
      std::string endpointText(storage::trimSpace(endpoint_.toStdString()));
      std::optional<std::string> region;
      if (s3Offer_) {
        // With a listed service the pasted endpoint is taken apart, and a region found in it wins
        // over the field. An endpoint that also names a bucket is left as typed.
        if (auto pasted = parsePastedEndpoint(endpointText); pasted && !pasted->bucket) {
          endpointText = pasted->endpoint.toString();
          region = pasted->region;
        }
      }
      // A host typed without a scheme is read as https.
      if (endpointText.find("://") == std::string::npos) endpointText = "https://" + endpointText;
      auto url = storage::parseUrl(endpointText);
      if (!url) throw storage::FormatError("endpoint");
      std::string regionText(storage::trimSpace(region_.toStdString()));
      if (region) regionText = *region;
      // An empty region becomes "auto", which the constructor also shows for a stored
      // configuration without one.
      s3 = storage::S3Config(*url, regionText.empty() ? "auto" : regionText,
                             std::string(storage::trimSpace(bucket_.toStdString())),
                             std::string(storage::trimSpace(accessKey_.toStdString())), secret, pathStyle_);
      record = storage::StoreRecord::forS3(*s3, createdMs, id_, recordName, role_);
    } else if (kind_ == StoreKind::webdav) {
      storage::WebDavConfig config(std::string(storage::trimSpace(address_.toStdString())),
                                   std::string(storage::trimSpace(user_.toStdString())), secret);
      record = storage::StoreRecord::forWebDav(config, createdMs, id_, recordName, role_);
      // A service that takes files only up to a size says so in the record, so that larger ones stay put.
      if (const auto* preset = davOffer_ ? webDavPresetFor(*davOffer_) : nullptr;
          preset && preset->largestFile) {
        // The limit is added to a copy of the record's extra values, so those already there are
        // kept.
        Json extra = record->extra();
        extra["maxFileBytes"] = *preset->largestFile;
        record = record->copyWith(std::nullopt, extra);
      }
    } else if (kind_ == StoreKind::dropbox) {
      // signedIn_ is set here, because a kind that signs in has returned above without it.
      storage::DropboxConfig config(signedIn_->clientId, signedIn_->refreshToken, signedIn_->accountId);
      record = storage::StoreRecord::forDropbox(config, createdMs, id_, recordName, role_);
    } else {
      storage::OneDriveConfig config(signedIn_->clientId, signedIn_->refreshToken);
      record = storage::StoreRecord::forOneDrive(config, createdMs, id_, recordName, role_);
    }
  } catch (...) {
    showError(storage::errorMessage(std::current_exception(), action));
    co_return;
  }

  // Made just for the comparison in samePlaceAs() and not saved.
  const storage::StoreRecord homeRecord(stores->homeId, std::string(storage::nameOf(home->kind())),
                                        home->name(), "library", home->config(), 0);
  if (record->samePlaceAs(homeRecord)) {
    showError("This is the home itself. A store has to be another place.");
    co_return;
  }

  // Shared links made in this store keep working only where they were made.
  int64_t links = 0;
  // Concerns a change that points to another place. New keys or a new password for the same place
  // leave the links working, so they are not counted.
  if (old_ && !record->samePlaceAs(*old_)) {
    try {
      auto hosting = container_->read(linkHostingProvider);
      const std::string id = id_;
      links = co_await onWorker([hosting, id]() -> int64_t {
        // The links matter only when they are made in this very store; with links in another
        // store, or with no hosting, the count is 0.
        if (!hosting || hosting->linkStoreId() != id) return 0;
        return hosting->recordCount();
      });
    } catch (...) {
      if (life.expired()) co_return;
      showError(storage::errorMessage(std::current_exception(), action));
      co_return;
    }
    if (life.expired()) co_return;
  }
  if (links > 0) {
    showError(linksBlockingText(links));
    co_return;
  }

  struct Outcome {
    storage::MirrorCheck check;
    std::optional<storage::StoreSpace> space;
    std::optional<WebDavProblem> problem;
    std::optional<std::string> refused;
  };
  std::optional<Outcome> outcome;
  const bool wasLibrary = old_ && role_ == StoreRole::library;
  const std::string libraryId = stores->libraryId;
  const auto homeConfig = home->s3Config();
  const auto kind = *kind_;
  // A copy for the worker, since record may be replaced after the test.
  const storage::StoreRecord candidate = *record;
  // A listed service's own part of the address exists already; the probe makes only the folders below it.
  std::optional<std::string> within;
  if (const WebDavPreset* preset = kind == StoreKind::webdav ? davPreset() : nullptr)
    if (auto url = preset->urlWithoutFolder(davTrimmed())) within = url->toString();
  try {
    // What the worker needs is captured by value, because the model can be destroyed while the
    // test still runs.
    outcome =
        co_await onWorker([candidate, s3, kind, wasLibrary, libraryId, homeClient, homeConfig, within]() {
          Outcome out;
          auto store = openStore(kind, candidate.config());
          // Closes the store on each way out, including the early returns for a WebDAV problem and
          // an exception from the check.
          struct Closer {
            std::shared_ptr<storage::ObjectStore> store;
            ~Closer() { closeOpenedStore(store); }
          } closer{store};
          // The WebDAV probe comes first, and a failure there skips the general check. The user
          // then reads the specific problem instead of a general refusal.
          if (kind == StoreKind::webdav) {
            if (auto* dav = dynamic_cast<storage::WebDavObjectStore*>(store.get())) {
              storage::WebDavProbe probe;
              try {
                probe = dav->probe(within);
              } catch (...) {
                out.problem = webDavProblemOf(std::nullopt, std::current_exception(), nullptr)
                                  .value_or(WebDavProblem::other);
                return out;
              }
              if (!probe.ok) {
                out.problem = webDavProblemOf(std::nullopt, nullptr, &probe).value_or(WebDavProblem::other);
                return out;
              }
            }
          }
          // The input holds plain pointers to both stores. The lambda keeps their shared pointers
          // until the run has ended.
          storage::MirrorCheck::Input input;
          input.store = store.get();
          input.config = s3;
          input.wasLibraryStore = wasLibrary;
          input.libraryId = libraryId;
          input.homeStore = homeClient.get();
          input.homeConfig = homeConfig;
          input.sameProvider = sameProviderFamily;
          out.check = storage::MirrorCheck::run(input);
          // Free space is asked for only when the place was accepted. A store that cannot answer
          // leaves it unknown, which is no reason to refuse the place.
          if (!out.check.rejection) {
            try {
              out.space = storage::spaceOf(*store);
            } catch (const storage::StoreException&) {
              out.space.reset();
            }
          }
          return out;
        });
  } catch (...) {
    if (life.expired()) co_return;
    kAddLog.w("store check failed", std::current_exception());
    showError(storage::errorMessage(std::current_exception(), action));
    co_return;
  }
  if (life.expired()) co_return;
  if (outcome->problem) {
    kAddLog.w("webdav probe failed");
    std::optional<WebDavOffer> offer;
    if (davOffer_) offer = WebDavOffer{webDavOptionName(*davOffer_), webDavPresetFor(*davOffer_)};
    showError(webDavProblemText(outcome->problem, offer));
    co_return;
  }
  if (outcome->check.rejection) {
    kAddLog.w("store refused");
    // For WebDAV the refusal is put into that service's own words where there are any. A problem
    // of the kind "other" says too little and falls through to rejectionText().
    if (kind_ == StoreKind::webdav) {
      if (auto problem = webDavProblemOf(davRejection(outcome->check), nullptr, nullptr)) {
        std::optional<WebDavOffer> offer;
        if (davOffer_) offer = WebDavOffer{webDavOptionName(*davOffer_), webDavPresetFor(*davOffer_)};
        if (*problem != WebDavProblem::other) {
          showError(describeWebDavProblem(*problem, offer));
          co_return;
        }
      }
    }
    showError(rejectionText(outcome->check));
    co_return;
  }
  // When the check returns a configuration, that one goes into the record in place of the one
  // built from the form.
  if (outcome->check.config) record = record->copyWith(outcome->check.config->toJson());
  if (adding) {
    // A place that already holds this library can be nothing but a full copy, so the role follows.
    // The record in checked_ may still carry the former role; finalRecord() writes the final one.
    if (outcome->check.holdsLibrary) role_ = StoreRole::library;
    // Set before next(), so the name step opens with the suggestion in its field.
    if (!nameEdited_) name_ = defaultName();
    checked_ = Checked{*record, outcome->check, outcome->space};
    next();
    co_return;
  }
  auto saved = co_await saveChange(*record, outcome->check);
  // false also covers a change that waits for an answer, so the flow stays open in that case too.
  if (life.expired() || !saved) co_return;
  Q_EMIT closed();
}

// A library store moved to a place without this library has to copy everything again, so the user
// is asked first. The result is then false although nothing failed. busy_ stays set while the
// question is open, which keeps primary() from starting another check.
QCoro::Task<bool> StoreFlowModel::saveChange(storage::StoreRecord record, storage::MirrorCheck check) {
  const bool startOver = role_ == StoreRole::library && !check.holdsLibrary;
  if (startOver) {
    // The answer comes back through answer(); until then the change waits, nothing written.
    pendingChange_ = std::move(record);
    Q_EMIT confirmAsked(
        QStringLiteral("Copy everything again?"),
        QStringLiteral("This place holds nothing of this library yet, so the copy starts over. Until "
                       "that is through, it is no full copy.\n\nThe place it used until now keeps "
                       "its objects until you delete them at the provider."),
        QStringLiteral("Copy everything"));
    co_return false;
  }
  co_return co_await writeChange(std::move(record), false);
}

QCoro::Task<bool> StoreFlowModel::writeChange(storage::StoreRecord record, bool startOver) {
  std::weak_ptr<bool> life = life_;
  busy_ = "Checking that Ombrel can write there.";
  Q_EMIT changed();
  try {
    auto records = container_->read(storeRecordsProvider);
    const std::string id = id_;
    // The stored record may have changed since the flow opened, so it is read again. Just the
    // tested configuration is put into it; its name and role stay as they are stored now.
    auto stored = co_await onWorker([records, id] { return records->byId(id); });
    if (life.expired()) co_return false;
    if (!stored || !isUsableRecord(*stored)) {
      showError("Nothing was changed: the store was removed, or a newer version of the app changed it.");
      co_return false;
    }
    auto changedRecord = stored->copyWith(record.config());
    // A full copy is saved through the mirror controller, which also gets startOver; another store
    // needs its record saved and no more.
    if (stored->roleName() == "library") {
      co_await container_->notifier(mirrorControllerProvider).saveRecord(*entry_, changedRecord, startOver);
    } else {
      co_await saveStoreRecord(*container_, changedRecord);
    }
    if (life.expired()) co_return false;
    kAddLog.i("a store was changed");
    showToast(changedRecord.name() + " saved.");
    // busy_ stays set on success, because both callers close the flow next.
    co_return true;
  } catch (...) {
    if (life.expired()) co_return false;
    kAddLog.w("store not changed", std::current_exception());
    showError(changeFailedText(std::current_exception()));
    co_return false;
  }
}

// Saves the record that check() tested, so it does nothing without a result. The id was fixed when
// the model was made, so a second try after a failure saves the same store and not another one.
QCoro::Task<> StoreFlowModel::add() {
  if (!checked_ || !container_ || busy_) co_return;
  std::weak_ptr<bool> life = life_;
  // Name, role and colour are settled here because the user could change them on the steps after
  // the check.
  const auto record =
      finalRecord(checked_->record, name_.toStdString(), defaultName().toStdString(), role_, colour());
  busy_ = "Adding " + record.name() + ".";
  error_.reset();
  picker_->setEnabled(false);
  Q_EMIT changed();
  int changedCollections = 0;
  try {
    // The store is saved before the placement, which refers to it by its id.
    co_await saveStoreRecord(*container_, record);
    if (role_ == StoreRole::photos && !picker_->ticked().empty()) {
      changedCollections = co_await container_->notifier(moveControllerProvider)
                               .saveCollectionPlacement(picker_->ticked(), {}, record.id());
    }
  } catch (...) {
    if (life.expired()) co_return;
    kAddLog.w("store not added", std::current_exception());
    showError(storage::errorMessage(std::current_exception(), std::string("add the store")));
    co_return;
  }
  kAddLog.i("a store was added");
  if (!life.expired()) Q_EMIT closed();
  showToast(addedToast(record.name(), role_, changedCollections));
}

}  // namespace ombrel::stores
