/*
 * Drives the two WebDAV onboarding steps: a list of services and the form for the chosen one. The
 * form is either guided, its address built from a preset's fields, or plain, with the address
 * typed whole; a null preset_ means plain. Edits end in changed(), while a switch of form emits
 * optionChanged(). submit() starts check(), a coroutine that validates the inputs, opens a store
 * and tests it on workers. Only when every step passes is the store put into the onboarding draft
 * and the next screen pushed; otherwise errorText_ tells why and the form can be used again.
 */
#include "features/onboarding/screens/webdav_home_model.h"

#include <QPointer>
#include <QUrl>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/ui/size_format.h"
#include "core_storage/src/common/check_scope.h"
#include "core_storage/src/common/close_object_store.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "features/onboarding/flow/field_text.h"
#include "features/onboarding/flow/home_folder_check.h"
#include "features/onboarding/flow/onboarding_draft.h"
#include "features/onboarding/flow/storage_guides.h"
#include "features/onboarding/screens/guide_presenting.h"
#include "features/stores/problems/webdav_problem.h"

namespace ombrel {
namespace {

const ScopedLog log("onboarding.home");

const QString kRequired = QStringLiteral("Required");
const QString kFullAddress = QStringLiteral("Enter the full address, with https://");

// The address input's own check; empty when it passes.
QString addressProblem(const std::string& text) {
  if (text.find("://") == std::string::npos) return kFullAddress;
  auto url = storage::parseUrl(text);
  if (!url || url->host.empty()) return kFullAddress;
  std::string_view rest = std::string_view(text).substr(text.find("://") + 3);
  if (rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos) {
    // The parser would drop them without a word, and the sign-in would fail for no visible reason.
    return QStringLiteral("The user and the password go into their own fields, not into the address.");
  }
  if (!storage::isHttpsOrLoopback(text))
    return QStringLiteral("WebDAV needs https, or http to this computer.");
  return {};
}

// What a failed probe tells the user.
std::string probeProblemText(const storage::WebDavProbe& probe, const std::exception_ptr& thrown,
                             const WebDavPreset* preset, const std::string& name) {
  // The probe's findings and the exception are weighed together; a caller that has no probe yet
  // passes an empty one. If no known problem is recognised, the text falls back to the general
  // one.
  const auto problem = webDavProblemOf(std::nullopt, thrown, &probe);
  return describeWebDavProblem(problem.value_or(WebDavProblem::other), WebDavOffer{name, preset});
}

}  // namespace

WebDavListModel::WebDavListModel(OnboardingServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

QString WebDavListModel::intro() const {
  if (services_.container->read(onboardingDraftProvider).mode == OnboardingMode::join) {
    return QStringLiteral("Pick the service your first device uses.");
  }
  return QStringLiteral(
      "Pick yours for a short guide and a form filled in as far as it goes. The library needs a server that "
      "refuses a write when someone else wrote first; the app checks that.");
}

QVariantList WebDavListModel::services() const {
  QVariantList list;
  for (const std::string& slug : webDavOptionSlugs()) {
    list.append(QVariantMap{{"slug", QString::fromStdString(slug)},
                            {"name", QString::fromStdString(webDavOptionName(slug))},
                            {"description", QString::fromStdString(webDavOptionDescription(slug))}});
  }
  return list;
}

void WebDavListModel::open(const QString& slug) {
  services_.go("/onboarding/storage/webdav/" + slug.toStdString());
}

WebDavHomeModel::WebDavHomeModel(OnboardingServices services, const QString& slug, QObject* parent)
    : QObject(parent), services_(std::move(services)), screenSlug_(slug.toStdString()) {
  // Connected before anyone outside can connect, so revision_ has already grown when a binding
  // reacts to the same changed() signal.
  connect(this, &WebDavHomeModel::changed, this, [this] { ++revision_; });
  // The preset has to be in place before the draft is read, because the draft's address is split
  // into that preset's fields.
  setOption(screenSlug_, {});
  const OnboardingDraft& draft = services_.container->read(onboardingDraftProvider);
  if (draft.homeStore && draft.homeStore->kind() == StoreKind::webdav) {
    try {
      auto config = storage::WebDavConfig::fromJson(draft.homeStore->config());
      address_ = QString::fromStdString(config.baseUrlText());
      user_ = QString::fromStdString(config.user());
      password_ = QString::fromStdString(config.password());
      // In the guided form the saved address is read back into the fields, and empty parts leave
      // the defaults standing. The address is then rebuilt, so that address_ and the fields agree
      // again.
      if (preset_) {
        if (auto read = preset_->fieldsFromUrl(config.baseUrlText())) {
          for (const auto& [key, value] : *read) {
            if (!value.empty()) values_[key] = QString::fromStdString(value);
          }
          rebuildAddress();
        }
      }
    } catch (const std::exception&) {
      // A draft that does not read starts the form empty.
    }
  }
}

WebDavHomeModel::~WebDavHomeModel() {
  wipeQString(password_);
}

// Switches between the guided and the plain form. Given values win over a field's default, and a
// field with neither starts empty, so every field of the preset has an entry in values_. An
// unknown or empty slug leaves values_ empty and does not touch address_. Only optionChanged() is
// emitted here; callers that run after construction emit changed() themselves.
void WebDavHomeModel::setOption(const std::string& slug, const WebDavValues& given) {
  values_.clear();
  preset_ = webDavPresetFor(slug);
  slug_ = preset_ ? slug : std::string();
  if (preset_) {
    for (const WebDavField& field : preset_->fields) {
      auto value = given.find(field.key);
      values_[field.key] = QString::fromStdString(
          value != given.end() ? value->second : field.defaultValue.value_or(std::string()));
    }
  }
  rebuildAddress();
  Q_EMIT optionChanged();
}

// Derives address_ from the fields, and user_ too when the preset takes the user from one of them.
// The plain form returns at once, as its address is the user's own text. Trimming happens on a
// copy: values_ keeps what was typed, so a blank in the middle of typing is not taken away.
void WebDavHomeModel::rebuildAddress() {
  if (!preset_) return;
  WebDavValues values;
  for (const auto& [key, text] : values_)
    values[key] = trimmedText(text);
  auto url = preset_->endpointFor(values);
  // Fields that do not make an address yet leave address_ empty, which check() reports as
  // incomplete.
  address_ = url ? QString::fromStdString(url->toString()) : QString();
  if (preset_->userField) user_ = values_[*preset_->userField].trimmed();
}

QString WebDavHomeModel::title() const {
  if (!preset_) return QStringLiteral("WebDAV");
  return QString::fromStdString(webDavOptionName(slug_));
}

// Describes the preset's inputs for the view. The at() below relies on setOption() having made an
// entry for each field; a missing one would throw.
QVariantList WebDavHomeModel::fields() const {
  QVariantList list;
  if (!preset_) return list;
  for (const WebDavField& field : preset_->fields) {
    QVariantList choices;
    for (const WebDavChoice& choice : field.choices) {
      choices.append(QVariantMap{{"value", QString::fromStdString(choice.value)},
                                 {"label", QString::fromStdString(choice.label)}});
    }
    list.append(QVariantMap{{"key", QString::fromStdString(field.key)},
                            {"label", QString::fromStdString(field.label)},
                            {"hint", QString::fromStdString(field.hint)},
                            {"choice", field.kind == WebDavFieldKind::choice},
                            {"choices", choices},
                            {"value", values_.at(field.key)}});
  }
  return list;
}

void WebDavHomeModel::setAddress(const QString& text) {
  if (text == address_) return;
  address_ = text;
  if (!preset_) {
    // A typed or pasted address that belongs to a known service turns the plain form into that
    // service's guided one. setOption() then rebuilds address_ from the matched values, so the
    // text may differ from what was entered.
    if (auto match = webDavMatchForUrl(trimmedText(text))) setOption(match->slug, match->values);
  }
  Q_EMIT changed();
}

QString WebDavHomeModel::addressNote() const {
  // For reading only: "/My%20Photos/" is shown as "/My Photos/", while address_ keeps its escapes
  // for the requests.
  return QUrl::fromPercentEncoding(address_.toUtf8());
}

void WebDavHomeModel::setUser(const QString& text) {
  if (text == user_) return;
  user_ = text;
  Q_EMIT changed();
}

void WebDavHomeModel::setPassword(const QString& text) {
  if (text == password_) return;
  // The old password is wiped before the member takes the new one; afterwards there is no handle
  // left to wipe it by.
  wipeQString(password_);
  password_ = text;
  Q_EMIT changed();
}

void WebDavHomeModel::setShowPassword(bool shown) {
  if (shown == showPassword_) return;
  showPassword_ = shown;
  Q_EMIT changed();
}

QString WebDavHomeModel::userLabel() const {
  if (!preset_) return QStringLiteral("User");
  return preset_->userKind == WebDavUser::email ? QStringLiteral("Email address")
                                                : QStringLiteral("User name");
}

QString WebDavHomeModel::passwordLabel() const {
  if (!preset_) return QStringLiteral("Password or app password");
  return preset_->appPassword == WebDavAppPassword::never ? QStringLiteral("Password")
                                                          : QStringLiteral("App password");
}

QString WebDavHomeModel::sizeNote() const {
  if (!preset_ || !preset_->largestFile) return {};
  return QString::fromStdString(webDavOptionName(slug_) + " takes files up to " +
                                formatBytes(*preset_->largestFile) +
                                ", so a longer video does not fit into a library that lives there.");
}

QString WebDavHomeModel::fieldValue(const QString& key) const {
  auto found = values_.find(key.toStdString());
  return found == values_.end() ? QString() : found->second;
}

void WebDavHomeModel::setField(const QString& key, const QString& text) {
  auto found = values_.find(key.toStdString());
  // Without a preset values_ is empty, so this return also guards the use of preset_ below.
  if (found == values_.end() || found->second == text) return;
  // The comparison needs the field's previous text, so it runs before the new text is stored. When
  // the paste was a whole address, the parts read from it then overwrite the raw text.
  auto spread = spreadPastedAddress(*preset_, found->second.toStdString(), text.toStdString());
  found->second = text;
  if (spread) {
    for (const auto& [readKey, value] : *spread)
      values_[readKey] = QString::fromStdString(value);
  }
  rebuildAddress();
  Q_EMIT changed();
}

// Gives the message for one input whether or not it may be shown yet; problemOf() adds that
// condition. In the guided form "address" passes here, since the user cannot edit it and check()
// tests the built one. "user" passes when a field of the preset supplies it, as that field is then
// checked under its own key. An unknown key passes as well.
QString WebDavHomeModel::inputProblem(const QString& input) const {
  if (input == QLatin1String("password")) return password_.trimmed().isEmpty() ? kRequired : QString();
  if (input == QLatin1String("user")) return showsUser() && user_.trimmed().isEmpty() ? kRequired : QString();
  if (input == QLatin1String("address")) return preset_ ? QString() : addressProblem(trimmedText(address_));
  if (!preset_) return {};
  const WebDavField* field = preset_->field(input.toStdString());
  if (!field) return {};
  if (!fieldValue(input).trimmed().isEmpty()) return {};
  return field->kind == WebDavFieldKind::choice ? QStringLiteral("Pick one") : kRequired;
}

QString WebDavHomeModel::problemOf(const QString& input) const {
  // Until the first submit the form shows no messages, so a fresh form is not full of "Required".
  // Afterwards they follow each edit.
  return validated_ ? inputProblem(input) : QString();
}

void WebDavHomeModel::enterAddressMyself() {
  if (busy()) return;
  // The empty slug selects the plain form, and the address built so far stays as the text to go on
  // from.
  setOption(std::string(), {});
  Q_EMIT changed();
}

void WebDavHomeModel::setStatus(const QString& busyText, const QString& errorText) {
  // A non-empty busy text is what makes busy() true, so passing an empty one also ends the busy
  // state. Both texts are replaced together: starting a step removes the last error.
  busyText_ = busyText;
  errorText_ = errorText;
  Q_EMIT changed();
}

void WebDavHomeModel::submit() {
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
  // handle.
  check();
}

QCoro::Task<> WebDavHomeModel::check() {
  if (busy()) co_return;
  rebuildAddress();
  validated_ = true;
  QStringList inputs{QStringLiteral("address"), QStringLiteral("user"), QStringLiteral("password")};
  if (preset_) {
    for (const WebDavField& field : preset_->fields)
      inputs.append(QString::fromStdString(field.key));
  }
  bool valid = true;
  // Stops asking after the first problem. That is enough here, because the view fetches each
  // message through problemOf() once changed() is emitted.
  for (const QString& input : inputs)
    valid = valid && inputProblem(input).isEmpty();
  if (!valid) {
    Q_EMIT changed();
    co_return;
  }
  const std::string addressText = trimmedText(address_);
  // This matters for the guided form, where every field can be filled in and still not give a
  // usable address. It also guarantees that the parseUrl() results used below hold a value.
  if (!addressProblem(addressText).isEmpty()) {
    setStatus({}, QStringLiteral("The address is not complete yet. Check the fields."));
    co_return;
  }

  // The form can be edited or the model deleted while a worker runs. What later steps need is
  // therefore copied into locals before the first await, and self tells whether the model still
  // exists.
  QPointer<WebDavHomeModel> self(this);
  OnboardingServices services = services_;
  ProviderContainer& container = *services.container;
  const bool joining = container.read(onboardingDraftProvider).mode == OnboardingMode::join;
  const WebDavPreset* preset = preset_;
  // The plain form keeps the slug the screen was opened with, and names the store by its host.
  const std::string slug = preset_ ? slug_ : screenSlug_;
  const std::string name = preset_ ? webDavOptionName(slug_) : storage::parseUrl(addressText)->host;
  // Stays empty in the plain form, where nothing tells the folder apart from the rest of the
  // address.
  std::optional<std::string> within;
  if (preset_) {
    WebDavValues values;
    for (const auto& [key, text] : values_)
      values[key] = trimmedText(text);
    if (auto url = preset_->urlWithoutFolder(values)) within = url->toString();
  }
  // No await lies between the busy() test and this line, so a second submit cannot slip in
  // between.
  setStatus(QStringLiteral("Checking that Ombrel can write there."), {});

  std::shared_ptr<storage::WebDavObjectStore> store;
  try {
    std::string base = addressText;
    if (!storage::parseUrl(base)->path.ends_with('/')) base += '/';
    storage::WebDavObjectStore::Options options;
    options.clock = services.storeClock;
    // Only the user and the address are trimmed: a password may start or end with a blank.
    store = std::make_shared<storage::WebDavObjectStore>(
        storage::WebDavConfig(base, trimmedText(user_), password_.toStdString()), options);
  } catch (...) {
    failed(std::current_exception());
    co_return;
  }

  if (joining) {
    // A folder without a library gets nothing written into it: the library is looked for first.
    auto seeking = onWorker([store] {
      std::pair<std::optional<std::string>, std::exception_ptr> outcome;
      try {
        storage::CheckScope checking;
        outcome.first = checkHomeFolder(*store, true, "folder");
      } catch (...) {
        outcome.second = std::current_exception();
      }
      return outcome;
    });
    auto sought = co_await std::move(seeking);
    // Either half of the pair ends the run: second holds an exception, first a message for the
    // user. The store is closed before self is looked at, so that it is closed even when the
    // screen has gone.
    if (sought.second || sought.first) {
      storage::closeObjectStore(*store);
      if (sought.second) log.w("webdav library lookup threw", sought.second);
      if (!self) co_return;
      setStatus({}, QString::fromStdString(sought.second ? probeProblemText({}, sought.second, preset, name)
                                                         : *sought.first));
      co_return;
    }
  }

  // The blocking steps catch their own errors: nothing is awaited inside a try block.
  // Made before the await: GCC keeps a lambda temporary of an awaited expression badly.
  auto probing = onWorker([store, within] {
    std::pair<storage::WebDavProbe, std::exception_ptr> outcome;
    try {
      outcome.first = store->probe(within);
    } catch (...) {
      outcome.second = std::current_exception();
    }
    return outcome;
  });
  auto probed = co_await std::move(probing);
  const auto& [probe, thrown] = probed;
  if (thrown || !probe.ok) {
    if (thrown) {
      log.w("webdav probe threw", thrown);
    } else {
      log.w("webdav probe failed: " + probe.detail);
    }
    storage::closeObjectStore(*store);
    if (self) setStatus({}, QString::fromStdString(probeProblemText(probe, thrown, preset, name)));
    co_return;
  }
  // Both conditional writes are needed: If-None-Match creates a file only where there is none,
  // If-Match replaces one only if it is unchanged. A server that honours just one of them is
  // turned down.
  if (!probe.ifNoneMatch || !probe.ifMatch) {
    storage::closeObjectStore(*store);
    if (self) {
      setStatus(
          {}, QStringLiteral(
                  "This server does not check whether a file changed in the meantime, so it cannot hold the "
                  "library's keys and history. Pick another service for the library. This one can still "
                  "take the photos you send there, once the library exists."));
    }
    co_return;
  }
  if (self) setStatus(QStringLiteral("Looking into the folder."), {});
  // Runs for both modes. When joining, this is a second look at the folder, now after the probe.
  auto looking = onWorker([store, joining] {
    std::pair<std::optional<std::string>, std::exception_ptr> outcome;
    try {
      outcome.first = checkHomeFolder(*store, joining, "folder");
    } catch (...) {
      outcome.second = std::current_exception();
    }
    return outcome;
  });
  auto looked = co_await std::move(looking);
  storage::closeObjectStore(*store);
  // With the screen gone the result is dropped: the draft stays as it was and nothing is pushed.
  if (!self) co_return;
  if (looked.second) {
    failed(looked.second);
    co_return;
  }
  if (looked.first) {
    setStatus({}, QString::fromStdString(*looked.first));
    co_return;
  }
  // The draft is filled before the push, so the next screen finds the store in it. The config can
  // still be read here, because the shared pointer keeps the closed store object alive.
  container.notifier(onboardingDraftProvider)
      .setStore(HomeStore(StoreKind::webdav, store->config().toJson(), name), slug);
  // Ends the busy state before navigating, since canLeave() is false while a busy text stands.
  setStatus({}, {});
  services.push(joining ? "/onboarding/join" : "/onboarding/passphrase");
}

bool WebDavHomeModel::joining() const {
  return services_.container->read(onboardingDraftProvider).mode == OnboardingMode::join;
}

QString WebDavHomeModel::folderNote() const {
  // Joining points at the folder that holds the library already.
  return joining() ? QStringLiteral("The folder your first device uses.")
                   : QStringLiteral("An empty folder, used for nothing else.");
}

QVariantList WebDavHomeModel::guideSteps() const {
  return preset_ ? guideStepsFor(webDavGuideFor(slug_), joining()) : QVariantList();
}

QString WebDavHomeModel::linkTitle() const {
  const StorageGuide* guide = preset_ ? webDavGuideFor(slug_) : nullptr;
  return guide ? QString::fromStdString(guide->linkTitle) : QString();
}

QString WebDavHomeModel::joinIntro() const {
  const StorageGuide* guide = preset_ ? webDavGuideFor(slug_) : nullptr;
  return guide && joining() ? QString::fromStdString(guide->joinIntro) : QString();
}

void WebDavHomeModel::openGuidePage() {
  const StorageGuide* guide = preset_ ? webDavGuideFor(slug_) : nullptr;
  if (!guide) return;
  const std::string address = joining() ? guide->signInUrl : guide->signUpUrl;
  openInBrowser(services_, address);
}

QVariantMap WebDavHomeModel::field(const QString& key) const {
  // Builds the whole list and searches it, so the map holds the field's value as of this call and
  // does not follow later edits.
  for (const QVariant& entry : fields()) {
    QVariantMap map = entry.toMap();
    if (map.value(QStringLiteral("key")).toString() == key) return map;
  }
  return {};
}

// Ends a run that threw: setStatus() drops the busy text along with showing the error, which makes
// the form usable again.
void WebDavHomeModel::failed(std::exception_ptr failure) {
  log.w("webdav home check failed", failure);
  setStatus({}, QString::fromStdString(storage::errorMessage(failure, "reach the folder")));
}

}  // namespace ombrel
