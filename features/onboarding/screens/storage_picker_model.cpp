#include "features/onboarding/screens/storage_picker_model.h"

#include "features/onboarding/flow/onboarding_draft.h"

namespace ombrel {
namespace {

struct PickerOption {
  const char* slug;
  const char* name;
  const char* description;
  const char* linkNote;
  const char* linkSupport;
};

// OneDrive is no home a library can be made on, so it is not offered here.
constexpr PickerOption kOptions[] = {
    {"hetzner", "Hetzner Object Storage",
     "A German hosting company. 6.49 euros a month with 1 TB included, data in Germany or Finland.",
     "Shared links work.", "works"},
    {"idrive-e2", "IDrive e2",
     "A US storage company with regions in Europe. Free to try with 10 GB, then 6 dollars a month for each "
     "started "
     "TB.",
     "Shared links not tried yet. The app checks before the first one.", "untested"},
    {"backblaze-b2", "Backblaze B2",
     "A US storage company with an EU region in Amsterdam. 10 GB free, then 6.95 dollars per TB a month.",
     "Shared links don't work here.", "no"},
    {"s3", "Another S3-compatible service",
     "Cloudflare R2, AWS S3, MinIO or anything else that speaks S3. You fill in the endpoint yourself.",
     "Test connection checks what the library needs.", "varies"},
    {"dropbox", "Dropbox", "Your Dropbox account, in an app folder of its own.",
     "Shared links don't work here.", "no"},
    {"webdav", "WebDAV", "A WebDAV server you run or rent, with a user and a password.",
     "Shared links don't work here.", "no"},
};

}  // namespace

StoragePickerModel::StoragePickerModel(OnboardingServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

bool StoragePickerModel::joining() const {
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
  for (const PickerOption& option : kOptions) {
    list.append(QVariantMap{{"slug", QString::fromLatin1(option.slug)},
                            {"name", QString::fromLatin1(option.name)},
                            {"description", QString::fromLatin1(option.description)},
                            {"linkNote", QString::fromLatin1(option.linkNote)},
                            {"linkSupport", QString::fromLatin1(option.linkSupport)}});
  }
  return list;
}

void StoragePickerModel::open(const QString& slug) {
  services_.go("/onboarding/storage/" + slug.toStdString());
}

}  // namespace ombrel
