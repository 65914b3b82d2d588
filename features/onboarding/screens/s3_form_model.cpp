/*
 * Drives the S3 storage form, either blank or for an option with a preset and guide. Fields start
 * from the draft or the preset, and the setters, quick fills, region choices and paste offers then
 * edit the same text. formConfig checks that text and turns it into an S3Config for both probe and
 * submit. probe tests the bucket on a worker and keeps the result beside the config it belongs to,
 * so submit uses the findings only while the form still gives that config. submit and saveOnBack
 * write the store to the shared draft, from which a later form is filled again.
 */
#include "features/onboarding/screens/s3_form_model.h"

#include "features/onboarding/screens/guide_presenting.h"

#include <QPointer>
#include <array>
#include <memory>

#include "core/async/worker.h"
#include "core/home_store/home_store.h"
#include "core/log/log.h"
#include "core_storage/src/common/close_object_store.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "features/onboarding/flow/field_text.h"
#include "features/onboarding/flow/onboarding_draft.h"
#include "features/onboarding/flow/pasted_endpoint.h"
#include "features/stores/problems/s3_endpoint_check.h"

namespace ombrel {
namespace {

const ScopedLog kFormLog("onboarding.storage");

// One ready-made setting: value is the key quickFill looks up, label is the shown name, and the
// other three are copied into the form.
struct QuickFill {
  const char* value;
  const char* label;
  const char* endpoint;
  const char* region;
  bool pathStyle;
};

// The providers' published S3 endpoints; R2's account id is left for the user to put in.
constexpr std::array<QuickFill, 4> kQuickFills{{
    {"r2", "Cloudflare R2", "https://<accountid>.r2.cloudflarestorage.com", "auto", true},
    {"hetzner", "Hetzner", "https://nbg1.your-objectstorage.com", "nbg1", false},
    {"minio", "MinIO (local)", "http://127.0.0.1:9000", "us-east-1", true},
    {"aws", "AWS S3", "https://s3.eu-central-1.amazonaws.com", "eu-central-1", false},
}};

// The service address of the endpoint text: a recognised endpoint without a bucket, else the text as an
// address.
std::optional<storage::Url> endpointUrl(const std::string& text) {
  if (auto pasted = parsePastedEndpoint(text); pasted && !pasted->bucket) return pasted->endpoint;
  return normalizeWebDavUrl(text);
}

QString toQ(const std::optional<std::string>& text) {
  return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

S3FormModel::S3FormModel(OnboardingServices services, const QString& slug, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
  // Connected before anyone else can be, so revision_ has already moved on when later direct
  // listeners run.
  connect(this, &S3FormModel::changed, this, [this] { ++revision_; });
  // An option without an S3 preset is treated like an unknown slug: option_ and guide_ stay unset
  // and the form is the blank one, titled "Storage".
  if (const StorageOption* option = storageOptionBySlug(slug.toStdString()); option && option->s3Preset) {
    option_ = option;
    guide_ = storageGuideFor(option->id);
  }
  const OnboardingDraft& draft = services_.container->read(onboardingDraftProvider);
  joining_ = draft.mode == OnboardingMode::join;
  // draft.s3 is used only when no home store has been set; a home store that is there decides
  // alone.
  std::optional<storage::S3Config> s3 = draft.homeStore ? draft.homeStore->s3Config() : draft.s3;
  const S3Preset* p = preset();
  // The blank form takes any S3 settings from the draft. A preset form takes them if the
  // endpoint's host is its own, or if the draft was saved under the same option, which covers a
  // host the preset doesn't match. Settings made for another provider are thus left out.
  const bool takeOver =
      s3 && (!p || p->matchesHost(s3->endpoint()) || (option_ && draft.optionSlug == option_->slug));
  if (takeOver) {
    endpoint_ = QString::fromStdString(s3->endpoint().toString());
    region_ = QString::fromStdString(s3->region());
    bucket_ = QString::fromStdString(s3->bucket());
    accessKey_ = QString::fromStdString(s3->accessKey());
    secretKey_ = QString::fromStdString(s3->secretKey());
    pathStyle_ = s3->pathStyle();
  } else if (p) {
    // The region starts empty so that the user has to pick one of the preset's, which inputProblem
    // asks for when the guide shows that input.
    region_.clear();
    pathStyle_ = p->pathStyle;
  }
}

S3FormModel::~S3FormModel() {
  wipeQString(secretKey_);
}

// The result, the settings it was made for and the error are dropped together, since submit trusts
// probe_ only by way of probedConfig_. Callers emit changed themselves.
void S3FormModel::clearProbe() {
  probe_.reset();
  probedConfig_.reset();
  errorText_.clear();
}

void S3FormModel::setEndpoint(const QString& text) {
  if (text == endpoint_) return;
  endpoint_ = text;
  if (preset()) {
    // The region follows the address only on a preset form and only if the address has no bucket
    // in it. An address with a bucket is left to the offer that moveBucketFromEndpoint carries
    // out.
    if (auto pasted = parsePastedEndpoint(trimmedText(text)); pasted && pasted->region && !pasted->bucket)
      region_ = QString::fromStdString(*pasted->region);
  }
  Q_EMIT changed();
}

void S3FormModel::setRegion(const QString& text) {
  if (text == region_) return;
  region_ = text;
  Q_EMIT changed();
}

void S3FormModel::setBucket(const QString& text) {
  if (text == bucket_) return;
  bucket_ = text;
  Q_EMIT changed();
}

void S3FormModel::setAccessKey(const QString& text) {
  if (text == accessKey_) return;
  accessKey_ = text;
  Q_EMIT changed();
}

void S3FormModel::setSecretKey(const QString& text) {
  if (text == secretKey_) return;
  // The old key is wiped before it is replaced; assigning alone would only let go of its text.
  wipeQString(secretKey_);
  secretKey_ = text;
  Q_EMIT changed();
}

void S3FormModel::setPathStyle(bool on) {
  if (on == pathStyle_) return;
  pathStyle_ = on;
  Q_EMIT changed();
}

void S3FormModel::setShowSecret(bool shown) {
  if (shown == showSecret_) return;
  showSecret_ = shown;
  Q_EMIT changed();
}

QVariantList S3FormModel::quickFills() const {
  QVariantList list;
  for (const QuickFill& fill : kQuickFills)
    list.append(QVariantMap{{"value", fill.value}, {"label", fill.label}});
  return list;
}

void S3FormModel::quickFill(const QString& value) {
  for (const QuickFill& fill : kQuickFills) {
    if (value != QLatin1String(fill.value)) continue;
    endpoint_ = QString::fromLatin1(fill.endpoint);
    region_ = QString::fromLatin1(fill.region);
    pathStyle_ = fill.pathStyle;
    clearProbe();
    Q_EMIT changed();
    return;
  }
}

// Without a guide every input but the region is shown. With one, an input is shown if a step for
// the current mode, joining or creating, lists it.
bool S3FormModel::showsInput(GuideInputKind kind) const {
  if (!guide_) return kind != GuideInputKind::region;
  for (const GuideStep* step : guide_->steps(joining_)) {
    for (const GuideInput& in : step->inputs) {
      if (in.kind == kind) return true;
    }
  }
  return false;
}

// An empty result means no problem, and an input name not listed here gives the same. This ignores
// validated_; problemOf is the version that stays quiet until the form has been tried.
QString S3FormModel::inputProblem(const QString& input) const {
  if (input == QLatin1String("endpoint")) return toQ(checkEndpointText(trimmedText(endpoint_), option_));
  if (input == QLatin1String("region")) {
    if (!guide_ || !showsInput(GuideInputKind::region)) return {};
    if (selectedRegion().isEmpty())
      return QStringLiteral("Pick the %1.").arg(QString::fromStdString(preset()->regionWord));
    // With no endpoint field on show, a bad endpoint would have nowhere to appear, so its problem
    // is reported at the region that filled it in.
    if (!showsInput(GuideInputKind::endpoint)) return toQ(checkEndpointText(trimmedText(endpoint_), option_));
    return {};
  }
  if (input == QLatin1String("bucket")) return toQ(bucketProblem(bucket_.toStdString()));
  if (input == QLatin1String("accessKey"))
    return toQ(accessKeyProblem(accessKey_.toStdString(), secretKey_.toStdString(), preset() != nullptr));
  if (input == QLatin1String("secretKey")) return toQ(secretKeyProblem(secretKey_.toStdString()));
  return {};
}

QString S3FormModel::problemOf(const QString& input) const {
  return validated_ ? inputProblem(input) : QString();
}

std::optional<storage::S3Config> S3FormModel::formConfig() {
  // From here on problemOf shows its messages, even if this attempt succeeds.
  validated_ = true;
  bool valid = true;
  // Checking stops at the first problem, which is enough to refuse the form: problemOf works out
  // the message of each field separately.
  for (const char* input : {"endpoint", "region", "bucket", "accessKey", "secretKey"})
    valid = valid && inputProblem(QString::fromLatin1(input)).isEmpty();
  if (!valid) {
    Q_EMIT changed();
    return std::nullopt;
  }
  std::string region = trimmedText(region_);
  // A provider's endpoint names its region; it wins over what the field says.
  if (auto pasted = parsePastedEndpoint(trimmedText(endpoint_));
      preset() && pasted && !pasted->bucket && pasted->region)
    region = *pasted->region;
  try {
    // The address is dereferenced on the strength of the endpoint check above, so that check must
    // refuse whatever endpointUrl cannot read. An empty region becomes "auto", and settings the
    // constructor rejects end up in errorText_.
    return storage::S3Config(*endpointUrl(trimmedText(endpoint_)), region.empty() ? "auto" : region,
                             trimmedText(bucket_), trimmedText(accessKey_), trimmedText(secretKey_),
                             pathStyle_);
  } catch (const std::exception& error) {
    errorText_ = QString::fromStdString(storage::errorMessage(error, "read these settings"));
    Q_EMIT changed();
    return std::nullopt;
  }
}

QString S3FormModel::probeTitle() const {
  return probe_ && probe_->ok ? QStringLiteral("This bucket can hold a library.") : QString();
}

QVariantList S3FormModel::probeRows() const {
  if (!probe_) return {};
  auto row = [](const char* label, bool on, bool optional) {
    return QVariantMap{{"label", label}, {"on", on}, {"optional", optional}};
  };
  // Being able to list or to write is proof enough that the bucket was reached: with canList false
  // and canWrite true, the first three rows read on, off, on.
  return {row("Bucket reachable", probe_->canList || probe_->canWrite, false),
          row("Can list objects", probe_->canList, false), row("Can write objects", probe_->canWrite, false),
          row("Conditional writes (If-None-Match)", probe_->supportsIfNoneMatch, true)};
}

QString S3FormModel::probeNote() const {
  if (!probe_) return {};
  QStringList notes;
  if (probe_->canWrite && !probe_->supportsIfNoneMatch) {
    notes.append(
        QStringLiteral("Without it the app checks first and then writes, so set up one device at a time: two "
                       "devices creating "
                       "a library at the same moment could overwrite each other's key bundle."));
  }
  // If-Match has no row of its own but counts here, so its absence alone is enough to bring up the
  // probe's message.
  const bool everything =
      probe_->canList && probe_->canWrite && probe_->supportsIfNoneMatch && probe_->supportsIfMatch;
  if (!everything && !probe_->message.empty()) {
    QString message = QString::fromStdString(probe_->message);
    // Indexing is valid because the message was just found not to be empty. "access denied" would
    // become "Access denied".
    message[0] = message[0].toUpper();
    notes.append(message);
  }
  return notes.join(QStringLiteral("\n\n"));
}

void S3FormModel::testConnection() {
  probe();
}

QCoro::Task<> S3FormModel::probe() {
  // One probe at a time: a second press during the wait does nothing, and does not validate the
  // form either.
  if (probing_) co_return;
  auto config = formConfig();
  if (!config) co_return;
  probing_ = true;
  // The old result goes before the wait, so it is not shown as the answer to the new probe.
  clearProbe();
  Q_EMIT changed();

  QPointer<S3FormModel> self(this);
  // The blocking steps catch their own errors: nothing is awaited inside a try block.
  storage::S3ObjectStore::Options options;
  options.clock = services_.storeClock;
  // The config and options are captured by value, so the worker touches nothing of the model,
  // which may be destroyed meanwhile. Result and error travel back as a pair.
  auto probing = onWorker([config = *config, options] {
    std::pair<std::optional<storage::ProbeResult>, std::exception_ptr> outcome;
    try {
      storage::S3ObjectStore store(config, options);
      // The inner try lets the store be closed after a failed probe too. If closing throws, the
      // outer catch records that error and the outcome counts as a failure.
      try {
        outcome.first = store.probe();
      } catch (...) {
        outcome.second = std::current_exception();
      }
      storage::closeObjectStore(store);
    } catch (...) {
      outcome.second = std::current_exception();
    }
    return outcome;
  });
  auto probed = co_await std::move(probing);
  // Logged before the test of self, so a failure is recorded even when the form has gone; the log
  // belongs to the file, not to the model.
  if (probed.second) kFormLog.w("probe failed", probed.second);
  if (!self) co_return;
  probing_ = false;
  if (probed.second) {
    errorText_ = QString::fromStdString(storage::errorMessage(probed.second, "reach this bucket"));
  } else {
    probe_ = probed.first;
    // This is the config from before the wait, not the fields as they are now. Edits made during
    // the probe therefore give a different config in submit, and the findings are not applied to
    // it.
    probedConfig_ = *config;
  }
  Q_EMIT changed();
}

void S3FormModel::submit() {
  auto config = formConfig();
  if (!config) return;
  // Findings count only for the very settings that were probed.
  if (probe_ && probe_->canWrite && probedConfig_ == *config) {
    // Only the two findings about conditional writes are carried over. Without a matching probe
    // the config goes on as the form gave it, since probing is not required.
    config =
        config->copyWith(std::nullopt, std::nullopt, probe_->supportsIfNoneMatch, probe_->supportsIfMatch);
  }
  ProviderContainer& container = *services_.container;
  const bool joining = container.read(onboardingDraftProvider).mode == OnboardingMode::join;
  // The store goes into the draft before the next page opens: PassphraseModel::createLibrary takes
  // it from there and returns to the storage picker if there is none.
  container.notifier(onboardingDraftProvider).setStore(HomeStore::fromS3Config(*config), optionSlug());
  services_.push(joining ? "/onboarding/join" : "/onboarding/passphrase");
}

QString S3FormModel::endpointOfferNote() const {
  auto pasted = parsePastedEndpoint(trimmedText(endpoint_));
  // A known provider's address needs no question, so the note stays empty, while
  // endpointOfferAction still offers the move.
  if (!pasted || !pasted->bucket || pasted->known) return {};
  return QStringLiteral("Is %1 the bucket? Most services want the address without it.")
      .arg(QString::fromStdString(*pasted->bucket));
}

QString S3FormModel::endpointOfferAction() const {
  auto pasted = parsePastedEndpoint(trimmedText(endpoint_));
  if (!pasted || !pasted->bucket) return {};
  return QStringLiteral("Move %1 to Bucket").arg(QString::fromStdString(*pasted->bucket));
}

QString S3FormModel::bucketOfferAction() const {
  // Stricter than the endpoint's offer: the text must be a recognised provider's address, so an
  // ordinary bucket name gets no offer.
  auto pasted = parsePastedEndpoint(trimmedText(bucket_));
  if (!pasted || !pasted->known || !pasted->bucket) return {};
  return QStringLiteral("Keep only %1").arg(QString::fromStdString(*pasted->bucket));
}

// Sets the endpoint, and the region if the address names one. For an unknown host the path style
// stays as the user set it. The bucket, clearing the probe and emitting changed are left to the
// callers.
void S3FormModel::takeEndpoint(const PastedEndpoint& pasted) {
  endpoint_ = QString::fromStdString(pasted.endpoint.toString());
  if (pasted.region) region_ = QString::fromStdString(*pasted.region);
  // A known provider's addressing is known too.
  if (const S3Preset* found = presetForEndpoint(pasted.endpoint)) {
    pathStyle_ = found->pathStyle;
  } else if (pasted.known) {
    pathStyle_ = storage::S3Config::defaultPathStyle(pasted.endpoint);
  }
}

void S3FormModel::setFromPreset(const S3Preset& preset, const std::string& region) {
  // If the preset has no endpoint for this region, the address already in the form stays.
  if (auto endpoint = preset.endpointFor(region)) endpoint_ = QString::fromStdString(*endpoint);
  region_ = QString::fromStdString(region);
  pathStyle_ = preset.pathStyle;
  clearProbe();
  Q_EMIT changed();
}

void S3FormModel::chooseRegion(const QString& id) {
  // An id that is not among the preset's regions is ignored, as is any choice on the blank form.
  if (const S3Preset* p = preset(); p && p->region(id.toStdString())) setFromPreset(*p, id.toStdString());
}

void S3FormModel::chooseHetznerLocation(const QString& id) {
  // Works from Hetzner's preset whatever the form's own is, so it also serves the blank form.
  if (hetznerPreset().region(id.toStdString())) setFromPreset(hetznerPreset(), id.toStdString());
}

void S3FormModel::openGuidePage() {
  if (!guide_) return;
  // Someone joining is sent to the sign-in address, someone creating a library to the sign-up one.
  const std::string address = joining_ ? guide_->signInUrl : guide_->signUpUrl;
  openInBrowser(services_, address);
}

// Stored in the draft with the settings, where the constructor later compares it to recognise them
// as this option's own. The blank form has none.
std::optional<std::string> S3FormModel::optionSlug() const {
  return option_ ? std::optional(option_->slug) : std::nullopt;
}

QString S3FormModel::title() const {
  return option_ ? QString::fromStdString(option_->name) : QStringLiteral("Storage");
}

QString S3FormModel::joinIntro() const {
  return guide_ ? QString::fromStdString(guide_->joinIntro) : QString();
}

QString S3FormModel::linkTitle() const {
  return guide_ ? QString::fromStdString(guide_->linkTitle) : QString();
}

QVariantList S3FormModel::guideSteps() const {
  return guideStepsFor(guide_, joining_);
}

QString S3FormModel::endpointHint() const {
  const S3Preset* p = preset();
  return p && p->endpointHint ? QString::fromStdString(*p->endpointHint) : QStringLiteral("https://…");
}

QString S3FormModel::bucketHint() const {
  return preset() ? QStringLiteral("ombrel-vexa-photos") : QString();
}

namespace {
// A null preset gives an empty list. A region with the id "nbg1" and the label "Nuremberg" would
// get the entry "Nuremberg (nbg1)".
QVariantList regionList(const S3Preset* preset) {
  QVariantList list;
  if (!preset) return list;
  for (const StorageRegion& region : preset->regions) {
    list.append(QVariantMap{{"id", QString::fromStdString(region.id)},
                            {"label", QString::fromStdString(region.label)},
                            {"entry", QString::fromStdString(region.label + " (" + region.id + ")")}});
  }
  return list;
}
}  // namespace

QVariantList S3FormModel::regions() const {
  return regionList(preset());
}

bool S3FormModel::regionChips() const {
  // Up to four regions are shown as chips; five or more are not.
  return preset() && preset()->regions.size() < 5;
}

QString S3FormModel::selectedRegion() const {
  const S3Preset* p = preset();
  const std::string region = trimmedText(region_);
  // Text that is not one of the preset's regions counts as nothing selected, so inputProblem asks
  // for a pick instead of accepting it.
  return p && p->region(region) ? QString::fromStdString(region) : QString();
}

QString S3FormModel::hetznerLocation() const {
  return toQ(hetznerLocationOf(trimmedText(endpoint_)));
}

QVariantList S3FormModel::hetznerRegions() const {
  return regionList(&hetznerPreset());
}

void S3FormModel::moveBucketFromEndpoint() {
  // Parsed again here because the field may have changed since the offer was worded. The parsed
  // copy stays intact while takeEndpoint overwrites the field it came from.
  auto pasted = parsePastedEndpoint(trimmedText(endpoint_));
  if (!pasted || !pasted->bucket) return;
  takeEndpoint(*pasted);
  bucket_ = QString::fromStdString(*pasted->bucket);
  clearProbe();
  Q_EMIT changed();
}

void S3FormModel::keepOnlyBucket() {
  auto pasted = parsePastedEndpoint(trimmedText(bucket_));
  if (!pasted || !pasted->known || !pasted->bucket) return;
  bucket_ = QString::fromStdString(*pasted->bucket);
  // An endpoint typed already stays, unless the pasted one is this provider's and names its region.
  const S3Preset* p = preset();
  // On the blank form an endpoint already typed is kept and only the bucket field changes. On a
  // preset form the same happens when the pasted address belongs to another provider.
  const bool takeOver =
      p ? p->matchesHost(pasted->endpoint) && (endpoint_.trimmed().isEmpty() || pasted->region)
        : endpoint_.trimmed().isEmpty();
  if (takeOver) takeEndpoint(*pasted);
  clearProbe();
  Q_EMIT changed();
}

// Keeps a half-filled form without going through formConfig, which would turn on the problem
// messages. An address with a host and a bucket are enough to try; the keys are not checked here,
// and without those two the draft stays as it was.
void S3FormModel::saveOnBack() {
  auto url = normalizeWebDavUrl(trimmedText(endpoint_));
  const std::string bucket = trimmedText(bucket_);
  // Only a web address: an in-process store must never reach the draft.
  if (!url || url->host.empty() || (url->scheme != "https" && url->scheme != "http") || bucket.empty())
    return;
  const std::string region = trimmedText(region_);
  try {
    storage::S3Config config(*url, region.empty() ? "auto" : region, bucket, trimmedText(accessKey_),
                             trimmedText(secretKey_), pathStyle_);
    // Saved with the option's slug, so the constructor can fill the form from the draft when it is
    // opened again.
    services_.container->notifier(onboardingDraftProvider)
        .setStore(HomeStore::fromS3Config(config), optionSlug());
  } catch (const std::exception&) {
    // Kept out of the log: the text may hold what was typed.
    kFormLog.w("the form's values did not make a configuration");
  }
}

}  // namespace ombrel
