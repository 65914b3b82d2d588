#include "features/links/state/link_state_queries.h"

#include <algorithm>
#include <cctype>

#include "core_sync/src/db/queries.h"

namespace ombrel {

namespace {

std::map<std::string, std::string> settingsWithPrefix(sync::db::DbContext& context,
                                                      const std::string& prefix) {
  // A range, not LIKE: LIKE folds case.
  auto range = sync::db::keyPrefixRange("key", prefix);
  std::map<std::string, std::string> out;
  for (auto& row : context.select("SELECT key, value FROM library_settings WHERE " + range.sql, range.args))
    out.emplace(sync::db::convertText(row.at(0)), sync::db::convertText(row.at(1)));
  return out;
}

std::string hostOf(const std::string& url) {
  auto start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  auto end = url.find_first_of("/?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
    host = host.substr(0, colon);
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  while (!host.empty() && host.back() == '.')
    host.pop_back();
  return host;
}

}  // namespace

std::string linkAccessKey(const std::string& bucketId) {
  return "linkAccess/" + links::bucketHash(bucketId);
}

std::string linkTroubleKey(const std::string& bucketId) {
  return "linkTrouble/" + links::bucketHash(bucketId);
}

std::map<std::string, std::string> linkSettingsIn(sync::db::DbContext& context) {
  return settingsWithPrefix(context, "link");
}

std::map<std::string, std::string> bucketSettingsIn(sync::db::DbContext& context) {
  auto out = settingsWithPrefix(context, "linkAccess/");
  out.merge(settingsWithPrefix(context, "linkTrouble/"));
  return out;
}

LinkBucketState bucketStateOf(const std::map<std::string, std::string>& settings,
                              const std::string& bucketId) {
  LinkBucketState state;
  if (auto found = settings.find(linkAccessKey(bucketId)); found != settings.end())
    state.access = links::LinkAccess::fromText(found->second);
  if (auto found = settings.find(linkTroubleKey(bucketId)); found != settings.end())
    state.trouble = links::LinkTrouble::fromText(found->second);
  return state;
}

void sortNewestFirst(std::vector<links::LinkRecord>& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const links::LinkRecord& a, const links::LinkRecord& b) {
                     return a.config.createdMs > b.config.createdMs;
                   });
}

std::map<std::string, std::string> albumNamesIn(sync::db::DbContext& context) {
  std::map<std::string, std::string> out;
  for (auto& row : context.select("SELECT id, name FROM collections WHERE deleted_hlc IS NULL", {}))
    out.emplace(sync::db::convertText(row.at(0)),
                std::holds_alternative<std::string>(row.at(1)) ? sync::db::convertText(row.at(1)) : "");
  return out;
}

UnreviewedFiles unreviewedIn(sync::db::DbContext& context) {
  UnreviewedFiles out;
  // instr() first keeps json_extract off the many files that never came through a link.
  auto rows = context.select(
      "SELECT id, json_extract(meta_json, '$.ext.linkUpload.link') FROM files "
      "WHERE instr(meta_json, 'linkUpload') > 0 AND json_extract(meta_json, '$.ext.linkUpload.new') = 1 "
      "AND deleted_hlc IS NULL AND trashed_ms IS NULL ORDER BY created_hlc DESC, id",
      {});
  for (auto& row : rows) {
    if (!std::holds_alternative<std::string>(row.at(1))) continue;
    out[sync::db::convertText(row.at(1))].push_back(sync::db::convertText(row.at(0)));
  }
  return out;
}

bool onHostDomain(const std::vector<std::string>& baseUrls, const std::string& domain) {
  for (const auto& url : baseUrls) {
    auto host = hostOf(url);
    if (host == domain || (host.size() > domain.size() && host.ends_with("." + domain))) return true;
  }
  return false;
}

}  // namespace ombrel
