#pragma once
// The library's side of a shared link: which files a link shows, in which sections, and what its page may
// know of each. Reads the local index only; every call blocks on the database queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_links/src/crypto/link_crypto.h"
#include "core_links/src/engine/link_engine.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"

namespace ombrel {

// The label of the place at a position ("Lyon, France"), or none.
using LinkPlaceLabel = std::function<std::optional<std::string>(double lat, double lon)>;

class AppLinkLibrary final : public links::LinkLibrary {
 public:
  // One file of a link as the query reads it.
  struct Row {
    links::LinkFile file;
    bool hidden = false;
    std::optional<links::LinkDetails> details;
    std::optional<double> lat, lon;
    std::optional<std::string> upLink;
    std::vector<std::string> upIds;
  };

  // `places` is asked only for links that share details and place, and may give an empty function.
  AppLinkLibrary(std::shared_ptr<sync::db::LibraryDb> db,
                 std::shared_ptr<const sync::SodiumSyncCrypto> crypto, const links::LinkCrypto& linkCrypto,
                 std::optional<std::string> linkStoreId, std::optional<std::string> homeStoreId,
                 std::function<LinkPlaceLabel()> places = nullptr);

  links::LinkContent contentOf(const links::LinkConfig& config) override;
  // None for a link that shares places: their labels come from outside the index.
  std::optional<std::string> contentStamp(const links::LinkConfig& config) override;
  std::optional<crypto::Wrapped> wrappedKey(const std::string& fileId, ByteView linkKey) override;
  // One visit to the database thread for them all, under one unlocked link key.
  std::vector<std::optional<crypto::Wrapped>> wrappedKeys(const std::vector<std::string>& fileIds,
                                                          ByteView linkKey) override;

  // The live media rows of the ids, in their order; ids without one are dropped.
  std::vector<Row> rowsFor(const std::vector<std::string>& ids);
  // The album's own members, not archived, newest capture first.
  std::vector<Row> albumRows(const std::string& collectionId);
  // Every row a link of the config would list (hidden ones too, and a file of several sections each time)
  // and, for an album, the number of albums beneath it whether or not the config includes them.
  struct ShareRows {
    std::vector<Row> rows;
    int64_t subAlbums = 0;
  };
  ShareRows shareRows(const links::LinkConfig& config);

 private:
  std::shared_ptr<sync::db::LibraryDb> db_;
  std::shared_ptr<const sync::SodiumSyncCrypto> crypto_;
  const links::LinkCrypto& linkCrypto_;
  std::optional<std::string> linkStoreId_;
  std::optional<std::string> homeStoreId_;
  std::function<LinkPlaceLabel()> places_;
};

// The edit the viewer applies for a stored photo edit; none when the text holds no edit.
std::optional<links::LinkEdit> linkEditOf(const std::string& editJson);

}  // namespace ombrel
