/*
 * Supplies the texts and option rows of the storage picker and sends a pick on to that option's
 * page. The wording follows the mode in the onboarding draft, looked up anew on each call, while
 * the rows come from the visible storage options alone, in the order they are given.
 */
#include "features/onboarding/screens/storage_picker_model.h"

#include "features/onboarding/flow/onboarding_draft.h"
#include "features/onboarding/flow/storage_options.h"

namespace ombrel {
namespace {

const char* linkSupportWord(LinkSupport support) {
  switch (support) {
    case LinkSupport::works:
      return "works";
    case LinkSupport::no:
      return "no";
    case LinkSupport::untested:
      return "untested";
    case LinkSupport::varies:
      return "varies";
  }
  // Reached only by a value outside the four cases, which then reads as no link support.
  return "no";
}

}  // namespace

StoragePickerModel::StoragePickerModel(OnboardingServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

bool StoragePickerModel::joining() const {
  // A draft with any other mode, or with none set, gets the wording for creating.
  return services_.container->read(onboardingDraftProvider).mode == OnboardingMode::join;
}

QString StoragePickerModel::title() const {
  return joining() ? QStringLiteral("Where is the library?") : QStringLiteral("Where the library lives");
}

QString StoragePickerModel::intro() const {
  if (joining()) return QStringLiteral("Pick where your first device keeps the library.");
  return QStringLiteral(
      "In storage you rent or already have. Pick a provider and the app shows you what to click. Whichever "
      "you "
      "pick sees only encrypted files, their sizes and when they change.");
}

QVariantList StoragePickerModel::options() const {
  QVariantList list;
  for (const StorageOption* option : visibleStorageOptions()) {
    list.append(QVariantMap{{"slug", QString::fromStdString(option->slug)},
                            {"name", QString::fromStdString(option->name)},
                            {"description", QString::fromStdString(option->description)},
                            {"linkNote", QString::fromStdString(option->linkNote)},
                            {"linkSupport", QString::fromLatin1(linkSupportWord(option->linkSupport))}});
  }
  return list;
}

void StoragePickerModel::open(const QString& slug) {
  // The slug becomes the last path segment as it stands: "webdav" leads to
  // /onboarding/storage/webdav.
  services_.go("/onboarding/storage/" + slug.toStdString());
}

}  // namespace ombrel
