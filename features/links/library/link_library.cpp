/*
 * Works out from the local index what a shared link shows, and wraps the keys its files need. Rows
 * are read by rowsFor for picked files or by albumRows for one album, and rowOf turns each into
 * typed fields. contentOf leaves out hidden rows, adds details and place names and arranges the
 * rest in sections, while shareRows gathers the same rows unfiltered and counts the albums
 * beneath. File keys take a separate path through wrappedKey and wrappedKeys, where a key that
 * cannot be had becomes an empty result and not an error.
 */
#include "features/links/library/link_library.h"

#include <set>

#include <algorithm>
#include <cmath>
#include <map>

#include "core_base/src/json.h"
#include "core_base/src/utf16.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_links/src/formats/link_id.h"
#include "core_links/src/records/link_files.h"
#include "core_media/src/edit/photo_edit.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/oplog/collection_tree.h"

namespace ombrel {

namespace {

using sync::db::DbValue;
using sync::db::ResultRow;

// Files that are part of the library's media: live, recorded, not the companion half of a pair.
constexpr const char* kLiveMedia =
    "f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc <> '' "
    "AND f.pair_role IS NULL AND (f.kind IS NULL OR f.kind IN ('image', 'video', 'raw'))";

// Reads only a stored integer; null, text and fractions give none and are not converted.
std::optional<int64_t> integerOf(const DbValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return *i;
  return std::nullopt;
}

std::optional<std::string> textOf(const DbValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  return std::nullopt;
}

// Takes integers as well, so a stored 45 reads as 45.0. NaN and infinity count as missing.
std::optional<double> finiteOf(const DbValue& value) {
  double number;
  if (const auto* i = std::get_if<int64_t>(&value))
    number = static_cast<double>(*i);
  else if (const auto* d = std::get_if<double>(&value))
    number = *d;
  else
    return std::nullopt;
  return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

// Missing numbers fall back to values the page can work with: 0 for sizes and turns, 1 for the
// encryption version. Optional facts stay empty.
AppLinkLibrary::Row rowOf(const ResultRow& row) {
  AppLinkLibrary::Row out;
  auto& file = out.file;
  file.id = sync::db::convertText(row["id"]);
  // The query also lets through raw files and files without a kind; both are shown as images.
  file.kind = textOf(row["kind"]) == "video" ? "video" : "image";
  file.mime = textOf(row["mime"]);
  file.fileName = textOf(row["file_name"]);
  file.captureMs = integerOf(row["capture_ms"]);
  // An empty caption counts as no caption.
  if (auto caption = textOf(row["caption"]); caption && !caption->empty()) file.caption = caption;
  file.w = integerOf(row["width"]);
  file.h = integerOf(row["height"]);
  file.dur = integerOf(row["duration_ms"]);
  file.quarterTurns = static_cast<int>(integerOf(row["quarter_turns"]).value_or(0));
  if (auto edit = textOf(row["edit_json"])) file.edit = linkEditOf(*edit);
  file.size = integerOf(row["size_bytes"]).value_or(0);
  file.encVersion = integerOf(row["file_enc_version"]).value_or(1);
  file.sBytes = integerOf(row["thumb_s_bytes"]).value_or(0);
  file.lBytes = integerOf(row["thumb_l_bytes"]).value_or(0);
  file.oBytes = integerOf(row["original_bytes"]).value_or(0);
  file.elsewhere = integerOf(row["elsewhere"]).value_or(0) != 0;
  out.hidden = integerOf(row["hidden"]).value_or(0) != 0;
  out.details = links::detailsOfRow(row);
  out.lat = finiteOf(row["md_lat"]);
  out.lon = finiteOf(row["md_lon"]);
  // Taken as stored, for whichever link it names; contentOf compares it with the link being built.
  out.upLink = textOf(row["up_link"]);
  if (auto ids = textOf(row["up_ids"]))
    if (auto json = parseJson(*ids)) out.upIds = links::linkIdList(*json);
  return out;
}

}  // namespace

// Rebuilds the edit as JSON under the short keys that LinkEdit reads, then parses that. Text that
// is not JSON, or not a photo edit, gives none, and LinkEdit::fromJson has the last word on the
// result.
std::optional<links::LinkEdit> linkEditOf(const std::string& editJson) {
  auto json = parseJson(editJson);
  if (!json) return std::nullopt;
  auto edit = media::PhotoEdit::fromJson(*json);
  if (!edit) return std::nullopt;
  const auto& crop = edit->crop();
  const auto& tone = edit->tone();
  Json toneJson = Json::object();
  const std::pair<const char*, double> values[] = {
      {"ex", tone.exposure},   {"bk", tone.blacks},   {"wh", tone.whites},  {"ct", tone.contrast},
      {"hi", tone.highlights}, {"sh", tone.shadows},  {"wa", tone.warmth},  {"ti", tone.tint},
      {"sa", tone.saturation}, {"vb", tone.vibrance}, {"cl", tone.clarity}, {"sk", tone.sky},
      {"fl", tone.faceLight},  {"dn", tone.denoise},  {"sp", tone.sharpen}};
  for (const auto& [key, value] : values)
    toneJson[key] = value;
  // Each face becomes a plain [x, y, w, h] array, and a photo without faces still gets an empty
  // list.
  Json boxes = Json::array();
  for (const auto& face : tone.faces)
    boxes.push_back(Json::array({face.x, face.y, face.w, face.h}));
  toneJson["fb"] = std::move(boxes);
  Json json2 = Json::object();
  json2["c"] = Json::array({crop.left, crop.top, crop.right, crop.bottom});
  json2["a"] = edit->angle();
  json2["b"] = edit->brightness();
  json2["t"] = std::move(toneJson);
  return links::LinkEdit::fromJson(json2);
}

// linkCrypto is kept by reference and must outlive this object; the rest is owned or shared.
AppLinkLibrary::AppLinkLibrary(std::shared_ptr<sync::db::LibraryDb> db,
                               std::shared_ptr<const sync::SodiumSyncCrypto> crypto,
                               const links::LinkCrypto& linkCrypto, std::optional<std::string> linkStoreId,
                               std::optional<std::string> homeStoreId, std::function<LinkPlaceLabel()> places)
    : db_(std::move(db)),
      crypto_(std::move(crypto)),
      linkCrypto_(linkCrypto),
      linkStoreId_(std::move(linkStoreId)),
      homeStoreId_(std::move(homeStoreId)),
      places_(std::move(places)) {}

// The ids are queried in chunks and collected in a map, since the database returns rows in no
// promised order.
std::vector<AppLinkLibrary::Row> AppLinkLibrary::rowsFor(const std::vector<std::string>& ids) {
  auto columns = links::linkFileColumns(linkStoreId_, homeStoreId_);
  std::map<std::string, Row> found;
  for (const auto& chunk : sync::db::chunksOf(ids)) {
    // The columns' own arguments come first because their placeholders stand in the SELECT list,
    // ahead of those for the ids.
    std::vector<DbValue> args = columns.args;
    for (const auto& id : chunk)
      args.emplace_back(id);
    auto rows = db_->call([&](sync::db::DbContext& context) {
      return context.select("SELECT " + columns.sql + " FROM files f WHERE f.id IN (" +
                                sync::db::placeholders(chunk.size()) + ") AND " + kLiveMedia,
                            args);
    });
    for (const auto& row : rows) {
      Row read = rowOf(row);
      found.emplace(read.file.id, std::move(read));
    }
  }
  std::vector<Row> out;
  // Walking the ids restores the caller's order. Rows are copied, not moved, so an id given twice
  // yields its row twice.
  for (const auto& id : ids)
    if (auto it = found.find(id); it != found.end()) out.push_back(it->second);
  return out;
}

// Archived files are left out here but not in rowsFor, so a file picked by hand still shows after
// it is archived. Equal capture times are ordered by id, which keeps the order the same from one
// read to the next.
std::vector<AppLinkLibrary::Row> AppLinkLibrary::albumRows(const std::string& collectionId) {
  auto columns = links::linkFileColumns(linkStoreId_, homeStoreId_);
  std::vector<DbValue> args = columns.args;
  args.emplace_back(collectionId);
  auto rows = db_->call([&](sync::db::DbContext& context) {
    return context.select("SELECT " + columns.sql +
                              " FROM files f JOIN file_collections m ON m.file_id = f.id AND "
                              "m.collection_id = ? AND m.removed = 0 WHERE f.archived = 0 AND " +
                              kLiveMedia + " ORDER BY f.capture_ms DESC, f.id",
                          args);
  });
  std::vector<Row> out;
  out.reserve(rows.size());
  for (const auto& row : rows)
    out.push_back(rowOf(row));
  return out;
}

std::optional<std::string> AppLinkLibrary::contentStamp(const links::LinkConfig& config) {
  // Keep this condition the same as the one in contentOf that fetches the labels; otherwise a
  // changed label could go unnoticed behind an unchanged stamp.
  if (config.details && config.place && places_) return std::nullopt;
  return db_->call([&](sync::db::DbContext& context) {
    return links::linkFilesStamp(context, linkStoreId_, homeStoreId_);
  });
}

links::LinkContent AppLinkLibrary::contentOf(const links::LinkConfig& config) {
  LinkPlaceLabel label;
  if (config.details && config.place && places_) {
    try {
      label = places_();
    } catch (const std::exception&) {
      // Without places the link still shows its other facts.
    }
  }
  links::LinkContent content;
  // Gives nothing unless the link shares details. A place is looked up only when both coordinates
  // are known, and is merged in through JSON so that a row without other details can still carry
  // it.
  auto detailsOf = [&](const Row& row) -> std::optional<links::LinkDetails> {
    if (!config.details) return std::nullopt;
    std::optional<std::string> place;
    if (label && row.lat && row.lon) place = label(*row.lat, *row.lon);
    if (!place) return row.details;
    Json json = row.details ? row.details->toJson() : Json::object();
    json["v"] = 1;
    json["place"] = *place;
    return links::LinkDetails::fromJson(json);
  };
  // Does two things: it records each visible file in content.files and returns the ids for a
  // section. A file in two albums is thus stored once but listed in both sections.
  auto keep = [&](const std::vector<Row>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows) {
      if (row.hidden) continue;
      links::LinkFile file = row.file;
      // Ids recorded for another link are dropped, so this page lists only those that belong to
      // it.
      file.up = row.upLink == config.id ? row.upIds : std::vector<std::string>{};
      file.details = detailsOf(row);
      content.files[file.id] = std::move(file);
      // Uses the row's id because file has just been moved from.
      ids.push_back(row.file.id);
    }
    return ids;
  };

  if (config.kind == links::LinkKind::selection) {
    content.sections.push_back(links::LinkSection{std::nullopt, keep(rowsFor(config.fileIds))});
    return content;
  }
  if (!config.collectionId) return content;
  auto collections =
      db_->call([&](sync::db::DbContext& context) { return context.selectRows(db_->collections()); });
  auto album = std::find_if(collections.begin(), collections.end(),
                            [&](const auto& row) { return row.id() == *config.collectionId; });
  // A deleted or unknown album gives content with no sections, unlike an empty album, which still
  // gets one.
  if (album == collections.end() || album->deletedHlc()) return content;
  content.sections.push_back(links::LinkSection{std::nullopt, keep(albumRows(*config.collectionId))});
  if (!config.subAlbums) return content;

  sync::CollectionTree tree(collections);
  std::map<std::string, std::string> names;
  for (const auto& row : collections)
    names[row.id()] = row.name().value_or("");
  std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& parentId,
                                                                         const std::string& path) {
    std::vector<std::string> children = tree.childrenOf(parentId);
    // Albums with equal names keep the order the tree gave them.
    std::stable_sort(children.begin(), children.end(), [&](const std::string& a, const std::string& b) {
      return compareUtf16(names[a], names[b]) < 0;
    });
    for (const auto& child : children) {
      // Titles start below the shared album, whose own name is left out: "Day 1", then "Day 1 /
      // Beach" for an album inside it.
      std::string title = path.empty() ? names[child] : path + " / " + names[child];
      content.sections.push_back(links::LinkSection{title, keep(albumRows(child))});
      walk(child, title);
    }
  };
  walk(*config.collectionId, "");
  return content;
}

// Chooses files as contentOf does, but keeps hidden rows and adds neither places nor sections.
AppLinkLibrary::ShareRows AppLinkLibrary::shareRows(const links::LinkConfig& config) {
  ShareRows out;
  if (config.kind == links::LinkKind::selection) {
    out.rows = rowsFor(config.fileIds);
    return out;
  }
  if (!config.collectionId) return out;
  auto collections =
      db_->call([&](sync::db::DbContext& context) { return context.selectRows(db_->collections()); });
  auto album = std::find_if(collections.begin(), collections.end(),
                            [&](const auto& row) { return row.id() == *config.collectionId; });
  if (album == collections.end() || album->deletedHlc()) return out;
  out.rows = albumRows(*config.collectionId);
  sync::CollectionTree tree(collections);
  std::vector<std::string> beneath;
  // Parents written by other devices may loop: each album counts once.
  std::set<std::string> seen = {*config.collectionId};
  for (const auto& child : tree.childrenOf(*config.collectionId))
    if (seen.insert(child).second) beneath.push_back(child);
  // Goes by index because the list grows while it is read: each album appends its unseen children,
  // until none are left.
  for (size_t i = 0; i < beneath.size(); ++i) {
    // A copy, since push_back may move the list's storage and leave a reference dangling.
    std::string parent = beneath[i];
    for (const auto& child : tree.childrenOf(parent))
      if (seen.insert(child).second) beneath.push_back(child);
  }
  // With B and C in the album and D inside B this is 3, even if the link leaves sub-albums out.
  out.subAlbums = static_cast<int64_t>(beneath.size());
  if (config.subAlbums)
    for (const auto& child : beneath) {
      auto rows = albumRows(child);
      out.rows.insert(out.rows.end(), rows.begin(), rows.end());
    }
  return out;
}

// Only a crypto failure turns into none; a database error still reaches the caller.
std::optional<crypto::Wrapped> AppLinkLibrary::wrappedKey(const std::string& fileId, ByteView linkKey) {
  try {
    crypto::GuardedKey fileKey = crypto_->fileKey(*db_, fileId);
    return linkCrypto_.wrapFileKey(linkKey, fileKey);
  } catch (const crypto::CryptoFailure&) {
    return std::nullopt;
  }
}

// The result has one entry per id, in the same order, so callers can match them by position.
std::vector<std::optional<crypto::Wrapped>> AppLinkLibrary::wrappedKeys(
    const std::vector<std::string>& fileIds, ByteView linkKey) {
  return links::LinkCrypto::withKeyWrapper(linkKey, [&](const auto& wrap) {
    return db_->call([&](sync::db::DbContext& context) {
      std::vector<std::optional<crypto::Wrapped>> out;
      out.reserve(fileIds.size());
      for (const auto& id : fileIds) {
        // The slot is added before the key is tried, so a failure leaves it empty in place: if the
        // second of three ids fails, the result is key, none, key. An id without a file also stays
        // empty.
        auto& key = out.emplace_back();
        try {
          auto file = sync::db::fileByIdIn(*db_, context, id);
          if (file) key = wrap(crypto_->fileKeyIn(*db_, context, *file));
        } catch (const crypto::CryptoFailure&) {
        }
      }
      return out;
    });
  });
}

}  // namespace ombrel
