/*
 * Builds the SQL pieces that link file queries share and reads camera facts out of their rows. The
 * column list fixes the aliases that detailsOfRow looks up, so the two must change together. The
 * elsewhere flag and the stamp make the same choice between link store and home store; if one
 * changes, the other must follow, or cached results could outlive a changed flag.
 */
#include "core_links/src/records/link_files.h"

#include <cmath>

#include "core_base/src/json.h"
#include "core_media/src/text_util.h"

namespace ombrel::links {

sync::db::Condition elsewhereExpression(const std::optional<std::string>& linkStoreId,
                                        const std::optional<std::string>& homeStoreId) {
  // An empty home store id also counts as different. In this branch a file with no row for the
  // link store is elsewhere, whereas the branch below needs a row that says present = 0, so an
  // unknown copy there counts as available.
  if (linkStoreId && linkStoreId != homeStoreId)
    return {
        "(NOT EXISTS (SELECT 1 FROM file_stores s WHERE s.file_id = f.id AND s.store_id = ? AND s.present = "
        "1))",
        {sync::db::DbValue(*linkStoreId)}};
  return {
      "(EXISTS (SELECT 1 FROM file_stores s WHERE s.file_id = f.id AND s.present = 0 AND s.store_id = "
      "(SELECT value FROM kv WHERE key = 'libraryId')))",
      {}};
}

sync::db::Condition linkFileColumns(const std::optional<std::string>& linkStoreId,
                                    const std::optional<std::string>& homeStoreId) {
  // Just constants from this function are spliced into the text; a store id arrives through the
  // placeholder of the elsewhere expression.
  std::string sql;
  for (const char* column : {"id", "file_name", "capture_ms", "kind", "mime", "width", "height",
                             "duration_ms", "size_bytes", "quarter_turns", "edit_json", "original_bytes",
                             "thumb_s_bytes", "thumb_l_bytes", "file_enc_version", "hidden"}) {
    sql += "f.";
    sql += column;
    sql += " AS ";
    sql += column;
    sql += ", ";
  }
  static const std::pair<const char*, const char*> kMetaColumns[] = {
      {"caption", "$.caption"},
      {"up_link", "$.ext.linkUpload.link"},
      {"up_ids", "$.ext.linkUpload.ids"},
      {"md_tz", "$.tzOffsetMin"},
      {"md_make", "$.cameraMake"},
      {"md_model", "$.cameraModel"},
      {"md_lens", "$.lensModel"},
      {"md_f", "$.fNumber"},
      {"md_exp", "$.exposureSeconds"},
      {"md_iso", "$.iso"},
      {"md_mm", "$.focalMm"},
      {"md_lat", "$.lat"},
      {"md_lon", "$.lon"},
  };
  for (const auto& [alias, path] : kMetaColumns) {
    sql += "json_extract(f.meta_json, '";
    sql += path;
    sql += "') AS ";
    sql += alias;
    sql += ", ";
  }
  sync::db::Condition elsewhere = elsewhereExpression(linkStoreId, homeStoreId);
  sql += elsewhere.sql + " AS elsewhere";
  // The placeholder, if there is one, stands in the column list, so a query with a later WHERE
  // must bind these arguments before its own.
  return {sql, elsewhere.args};
}

std::string linkFilesStamp(sync::db::DbContext& context, const std::optional<std::string>& linkStoreId,
                           const std::optional<std::string>& homeStoreId) {
  // These are the tables whose changes must renew the stamp; a query that reads a further table
  // needs it added here.
  static const sync::db::TableSet kRead = {"files", "file_collections", "collections", "file_stores"};
  std::string stamp = std::to_string(context.lastChangeOf(kRead));
  if (!linkStoreId || linkStoreId == homeStoreId) {
    // The kv table changes all the time; of it the queries read this one row.
    auto rows = context.select("SELECT value FROM kv WHERE key = 'libraryId'");
    // A missing row and an empty value stay apart: change 42 gives "42/" without the row, "42/="
    // for an empty id and "42/=abc" for the id abc.
    stamp += rows.empty() ? std::string("/") : "/=" + sync::db::convertText(rows.front().at(0));
  }
  return stamp;
}

namespace {

// JSON numbers may come out of the database as integers or reals, so a focal length of 50 and one
// of 4.2 both pass. Null, text and non-finite values give nothing.
std::optional<double> detailNumber(const sync::db::DbValue& value) {
  double number;
  if (const auto* i = std::get_if<int64_t>(&value))
    number = static_cast<double>(*i);
  else if (const auto* d = std::get_if<double>(&value))
    number = *d;
  else
    return std::nullopt;
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

}  // namespace

std::optional<LinkDetails> detailsOfRow(const sync::db::ResultRow& row) {
  Json json = Json::object();
  json["v"] = 1;
  // A time zone offset must be an integer; a real or null value leaves the key out.
  if (const auto* tz = std::get_if<int64_t>(&row["md_tz"])) json["tz"] = *tz;
  for (const auto& [alias, key] :
       {std::pair{"md_make", "make"}, {"md_model", "model"}, {"md_lens", "lens"}}) {
    if (const auto* text = std::get_if<std::string>(&row[alias])) {
      // Text that is blank after trimming is left out, so it does not count as a camera fact.
      std::string trimmed = media::trimText(*text);
      if (!trimmed.empty()) json[key] = trimmed;
    }
  }
  for (const auto& [alias, key] : {std::pair{"md_f", "f"}, {"md_exp", "exp"}, {"md_mm", "mm"}}) {
    if (auto number = detailNumber(row[alias])) json[key] = *number;
  }
  if (const auto* iso = std::get_if<int64_t>(&row["md_iso"])) json["iso"] = *iso;
  // The row is first shaped as details JSON so that LinkDetails applies its own rules to the
  // values.
  return LinkDetails::fromJson(json);
}

}  // namespace ombrel::links
