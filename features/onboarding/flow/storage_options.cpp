/*
 * Holds the table of storage options with the presets of known S3 providers, and answers questions
 * about it. An option is found by slug, by id or by the host of an S3 endpoint, where a match on
 * the preset's domain decides. On top of these lookups, onboardingPathFor and storageRouteFor work
 * out which setup page fits a draft. The table and presets are constants that live as long as the
 * program, so the pointers handed out into them stay valid.
 */
#include "features/onboarding/flow/storage_options.h"

#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/s3/s3_config.h"
#include "features/onboarding/flow/onboarding_draft.h"
#include "features/onboarding/flow/webdav_presets.h"

namespace ombrel {
namespace {

// The providers' published S3 endpoint domains.
const S3Preset kHetzner{"your-objectstorage.com",
                        false,
                        true,
                        "location",
                        {{"fsn1", "Falkenstein"}, {"nbg1", "Nuremberg"}, {"hel1", "Helsinki"}},
                        "https://{region}.your-objectstorage.com",
                        std::nullopt};

const S3Preset kIdrive{
    "idrivee2.com",
    true,
    false,
    "region",
    {{"eu-central-2", "Frankfurt"},     {"eu-central-1", "Frankfurt-2"}, {"eu-west-4", "Paris"},
     {"eu-south-1", "Milan"},           {"eu-west-1", "Ireland"},        {"eu-west-2", "London"},
     {"eu-west-3", "London-2"},         {"us-west-1", "Oregon"},         {"us-west-4", "Oregon-2"},
     {"us-west-2", "Los Angeles"},      {"us-west-3", "San Jose"},       {"us-southwest-1", "Phoenix"},
     {"us-midwest-1", "Chicago"},       {"us-central-1", "Dallas"},      {"us-east-1", "Virginia"},
     {"us-southeast-1", "Miami"},       {"ca-east-1", "Montreal"},       {"ap-southeast-1", "Singapore"},
     {"ap-southeast-2", "Singapore-2"}, {"ap-northeast-1", "Tokyo"}},
    "https://s3.{region}.idrivee2.com",
    std::nullopt};

// With no regions and no template, region() finds nothing here and endpointFor gives none, so the
// endpoint has to be typed in. The last value is the example the Backblaze guide shows.
const S3Preset kBackblaze{
    "backblazeb2.com", true, true, "region", {}, std::nullopt, "s3.eu-central-003.backblazeb2.com"};

// The order is the one visibleStorageOptions hands on. A null preset means that no host leads to
// the option, which is so even for the general S3 entry.
const std::vector<StorageOption> kOptions = {
    {StorageOptionId::hetzner, "hetzner", "Hetzner Object Storage",
     "A German hosting company. 6.49 euros a month with 1 TB included, data in Germany or Finland.",
     "Shared links work.", LinkSupport::works, &kHetzner, true},
    {StorageOptionId::idriveE2, "idrive-e2", "IDrive e2",
     "A US storage company with regions in Europe. Free to try with 10 GB, then 6 dollars a month for each "
     "started TB.",
     "Shared links not tried yet. The app checks before the first one.", LinkSupport::untested, &kIdrive,
     true},
    {StorageOptionId::backblazeB2, "backblaze-b2", "Backblaze B2",
     "A US storage company with an EU region in Amsterdam. 10 GB free, then 6.95 dollars per TB a month.",
     "Shared links don't work here.", LinkSupport::no, &kBackblaze, true},
    {StorageOptionId::otherS3, "s3", "Another S3-compatible service",
     "Cloudflare R2, AWS S3, MinIO or anything else that speaks S3. You fill in the endpoint yourself.",
     "Test connection checks what the library needs.", LinkSupport::varies, nullptr, true},
    {StorageOptionId::dropbox, "dropbox", "Dropbox", "Your Dropbox account, in an app folder of its own.",
     "Shared links don't work here.", LinkSupport::no, nullptr, false},
    {StorageOptionId::oneDrive, "onedrive", "OneDrive", "Your OneDrive account, in an app folder of its own.",
     "Shared links don't work here.", LinkSupport::no, nullptr, false},
    {StorageOptionId::webdav, "webdav", "WebDAV",
     "A WebDAV server you run or rent, with a user and a password.", "Shared links don't work here.",
     LinkSupport::no, nullptr, false},
};

// Host names ignore case, while the comparisons below do not. The domains and region ids in the
// presets are in lower case, and new ones must be too.
std::string lowerHost(const storage::Url& url) {
  return storage::lowerAscii(url.host);
}

}  // namespace

bool S3Preset::matchesHost(const storage::Url& endpoint) const {
  const std::string host = lowerHost(endpoint);
  // The added dot makes the match end at a whole label: s3.eu-central-003.backblazeb2.com fits
  // backblazeb2.com, but mybackblazeb2.com does not.
  return host == domain || (host.size() > domain.size() && host.ends_with("." + domain));
}

// For text as typed: blanks around it are dropped, and text that is not a URL counts as no match.
bool S3Preset::matchesHost(std::string_view endpointText) const {
  auto url = storage::parseUrl(storage::trimSpace(endpointText));
  return url && matchesHost(*url);
}

const StorageRegion* S3Preset::region(std::string_view id) const {
  for (const StorageRegion& region : regions) {
    if (region.id == id) return &region;
  }
  return nullptr;
}

std::optional<std::string> S3Preset::endpointFor(std::string_view region) const {
  if (!endpointTemplate) return std::nullopt;
  std::string out = *endpointTemplate;
  const std::string placeholder = "{region}";
  // The search goes on behind the inserted region, not at its start. Otherwise a region that
  // itself contained the placeholder would be replaced without end.
  for (size_t at = out.find(placeholder); at != std::string::npos;
       at = out.find(placeholder, at + region.size()))
    out.replace(at, placeholder.size(), region);
  return out;
}

const std::vector<StorageOption>& storageOptions() {
  return kOptions;
}

// Leaves out OneDrive as long as its entry does not open the S3 form. storageOptionBySlug searches
// this list, so the slug onedrive finds nothing, while storageOptionById still returns the entry.
std::vector<const StorageOption*> visibleStorageOptions() {
  std::vector<const StorageOption*> visible;
  for (const StorageOption& option : kOptions) {
    if (option.id != StorageOptionId::oneDrive || option.opensS3Form) visible.push_back(&option);
  }
  return visible;
}

const StorageOption* storageOptionBySlug(std::string_view slug) {
  for (const StorageOption* option : visibleStorageOptions()) {
    if (option->slug == slug) return option;
  }
  return nullptr;
}

const StorageOption* storageOptionById(StorageOptionId id) {
  for (const StorageOption& option : kOptions) {
    if (option.id == id) return &option;
  }
  return nullptr;
}

const S3Preset* presetForEndpoint(const storage::Url& endpoint) {
  for (const StorageOption& option : kOptions) {
    if (option.s3Preset && option.s3Preset->matchesHost(endpoint)) return option.s3Preset;
  }
  return nullptr;
}

const S3Preset& hetznerPreset() {
  return kHetzner;
}

// The same search as presetForEndpoint, but it gives the whole option. A server of one's own
// matches no preset and gives null.
const StorageOption* storageOptionOf(const storage::S3Config& config) {
  for (const StorageOption& option : kOptions) {
    if (option.s3Preset && option.s3Preset->matchesHost(config.endpoint())) return &option;
  }
  return nullptr;
}

std::string onboardingPathFor(const std::optional<storage::S3Config>& config,
                              const std::optional<std::string>& slug) {
  const StorageOption* option = slug ? storageOptionBySlug(*slug) : nullptr;
  // A slug with a preset wins, whatever the config says. Otherwise the config's host decides: slug
  // s3 with an endpoint at nbg1.your-objectstorage.com leads to the hetzner page, and an unknown
  // host to the s3 page. Without a config, a slug such as dropbox keeps its own page.
  if ((!option || !option->s3Preset) && config) option = storageOptionOf(*config);
  return "/onboarding/storage/" + (option ? option->slug : std::string("s3"));
}

// A home store decides by its kind. Until the draft has one, the S3 config and the slug do.
std::string storageRouteFor(const OnboardingDraft& draft) {
  const std::string base = "/onboarding/storage/";
  if (!draft.homeStore) return onboardingPathFor(draft.s3, draft.optionSlug);
  switch (draft.homeStore->kind()) {
    case StoreKind::s3:
      return onboardingPathFor(draft.homeStore->s3Config(), draft.optionSlug);
    case StoreKind::dropbox:
      return base + "dropbox";
    case StoreKind::onedrive:
      return base + "onedrive";
    case StoreKind::webdav: {
      const std::string slug = draft.optionSlug.value_or("");
      const auto& slugs = webDavOptionSlugs();
      // The slug is used only if it names a WebDAV provider. One left from another kind of storage
      // leads to the general WebDAV page and not to a path that does not exist.
      if (std::find(slugs.begin(), slugs.end(), slug) != slugs.end()) return base + "webdav/" + slug;
      return base + "webdav";
    }
    default:
      return base + "webdav";
  }
}

std::optional<std::string> hetznerLocationOf(std::string_view endpointText) {
  auto url = storage::parseUrl(storage::trimSpace(endpointText));
  if (!url || !kHetzner.matchesHost(*url)) return std::nullopt;
  const std::string host = lowerHost(*url);
  const std::string label = host.substr(0, host.find('.'));
  if (!kHetzner.region(label)) return std::nullopt;
  return label;
}

}  // namespace ombrel
