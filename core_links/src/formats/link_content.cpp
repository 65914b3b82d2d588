#include "core_links/src/formats/link_content.h"

#include "core_base/src/base64.h"
#include "core_base/src/json.h"
#include "core_links/src/formats/b64u.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::links {

namespace {

template <class T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json factsOf(const LinkFile& file) {
  Json facts = Json::array({file.id, orNull(file.kind), orNull(file.mime), orNull(file.fileName),
                            orNull(file.captureMs), orNull(file.caption), orNull(file.w), orNull(file.h),
                            orNull(file.dur), file.quarterTurns});
  if (file.edit) facts.push_back(file.edit->toJson());
  for (const auto& value : {file.size, file.encVersion, file.sBytes, file.lBytes, file.oBytes})
    facts.push_back(orNull(value));
  if (!file.up.empty()) {
    std::string joined;
    for (const auto& id : file.up)
      joined += (joined.empty() ? "" : ",") + id;
    facts.push_back("up:" + joined);
  }
  if (file.details) facts.push_back(file.details->toJson());
  return facts;
}

}  // namespace

bool autoAddOn(const LinkConfig& config) {
  return config.add && config.add->on && config.add->autoAdd && config.salt &&
         config.kind == LinkKind::album && config.collectionId;
}

int64_t uploadWindowEnd(const LinkConfig& config, int64_t nowMs) {
  constexpr int64_t kWindowMs = 259'200'000;
  int64_t end = nowMs + kWindowMs;
  if (config.expiresMs && *config.expiresMs < end) end = *config.expiresMs;
  int64_t rest = end % 1000;
  return end - (rest < 0 ? rest + 1000 : rest);
}

bool needsNewWindow(const LinkConfig& config, int64_t untilMs, int64_t nowMs) {
  constexpr int64_t kRenewBelowMs = 129'600'000;
  if (config.expiresMs && *config.expiresMs < untilMs) return true;
  return untilMs - nowMs < kRenewBelowMs && uploadWindowEnd(config, nowMs) > untilMs;
}

std::string linkDigest(const LinkConfig& config, const LinkContent& content, bool adding,
                       const std::optional<std::string>& signer, int64_t waiting) {
  Json json = Json::object();
  json["viewer"] = config.viewer;
  bool automatic = autoAddOn(config);
  if (adding && config.add) {
    Json add = Json::array({base64UrlNoPad(config.add->pk), config.add->maxBytes});
    if (waiting > 0 || automatic) add.push_back(waiting);
    if (automatic) add.push_back("auto");
    json["add"] = std::move(add);
  }
  if (adding && signer) json["signer"] = *signer;
  json["key"] = base64Encode(config.key);
  json["title"] = config.title;
  json["expires"] = orNull(config.expiresMs);
  json["originals"] = config.originals;
  json["locked"] = config.salt.has_value();
  if (config.details) json["details"] = config.place ? Json("place") : Json(true);
  Json sections = Json::array();
  Json files = Json::array();
  for (const auto& section : content.sections) {
    sections.push_back(Json::array({orNull(section.title), section.fileIds}));
    for (const auto& id : section.fileIds) {
      auto found = content.files.find(id);
      files.push_back(found == content.files.end() ? Json::array() : factsOf(found->second));
    }
  }
  json["sections"] = std::move(sections);
  json["files"] = std::move(files);
  return storage::sha256Hex(asBytes(compactJson(json)));
}

namespace {

storage::PostPolicy inboxPolicy(const LinkConfig& config, storage::PublicAccess& access, int64_t nowMs) {
  if (!config.add) throw storage::FormatError("link add");
  return access.createPostPolicy(uploadWindowEnd(config, nowMs), "inbox/" + config.id + "/",
                                 config.add->maxBytes);
}

std::optional<std::string> signerOf(const std::vector<std::pair<std::string, std::string>>& fields) {
  for (const auto& [name, value] : fields) {
    if (name == "x-amz-credential") return value.substr(0, value.find('/'));
  }
  return std::nullopt;
}

}  // namespace

bool canTakeUploads(const LinkConfig& config, const std::optional<LinkAccess>& access,
                    const storage::PublicAccess* publicAccess) {
  return config.add && config.add->on && access && access->postUpload == true && publicAccess;
}

std::optional<std::string> postSigner(const LinkConfig& config, storage::PublicAccess& access,
                                      int64_t nowMs) {
  return signerOf(inboxPolicy(config, access, nowMs).fields);
}

ManifestAdd addBlock(const LinkConfig& config, const std::optional<ManifestAdd>& previous, int waiting,
                     const std::optional<std::string>& signer, storage::PublicAccess& access, int64_t nowMs) {
  if (!config.add) throw storage::FormatError("link add");
  std::string pk = base64UrlNoPad(config.add->pk);
  std::string prefix = "inbox/" + config.id + "/";
  bool automatic = autoAddOn(config);
  if (previous && previous->pk == pk && previous->prefix == prefix &&
      previous->maxBytes == config.add->maxBytes && signerOf(previous->fields) == signer &&
      !needsNewWindow(config, previous->untilMs, nowMs)) {
    ManifestAdd kept = *previous;
    kept.waiting = waiting;
    kept.autoAdd = automatic;
    return kept;
  }
  ManifestAdd fresh;
  fresh.pk = pk;
  fresh.prefix = prefix;
  fresh.fields = inboxPolicy(config, access, nowMs).fields;
  fresh.maxBytes = config.add->maxBytes;
  fresh.untilMs = uploadWindowEnd(config, nowMs);
  fresh.waiting = waiting;
  fresh.autoAdd = automatic;
  return fresh;
}

}  // namespace ombrel::links
