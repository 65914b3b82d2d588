#pragma once
// The contribution pass of the link service: visitors' uploads collected, added to the album without
// asking where the link allows it, and the waiting counts the link pages show. Blocking.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_links/src/records/link_records.h"
#include "features/links/contrib/auto_batch.h"
#include "features/links/contrib/contrib_collector.h"

namespace ombrel {

// A batch added without asking, to tell of.
struct AddedBatch {
  std::string linkId;
  std::string title;
  AutoBatch batch;
  // "Ann added 2 photos to "Trip"."
  std::string text() const;
};

struct ContribRound {
  bool more = false;
  bool tooMuchWaiting = false;
  std::set<std::string> drained;
  bool passSoon = false;  // waiting counts or albums changed: the link pages follow at once
  std::vector<AddedBatch> added;
};

class LinkContributions {
 public:
  virtual ~LinkContributions() = default;
  virtual ContribRound collect(const std::vector<links::LinkRecord>& links) = 0;
  virtual int64_t takeBack(const std::string& /*linkId*/, int64_t /*ms*/) { return 0; }
  // The owner decided about these: their local copies, bucket objects and notes go.
  virtual void finish(const std::vector<ContribItem>& /*items*/) {}
};

// The metadata patch that takes a contribution's "new" mark off a file: `new` leaves ext.linkUpload and the
// tag "New from a link" (in any case) leaves the tags. None when the file carries neither.
std::optional<Json> keptContribPatch(const Json& metadata);

// One upload to import into an album, with where it came from.
struct ContribToImport {
  std::string path;
  std::string linkId;
  std::string object;
  std::optional<std::string> id;
  std::string from;
};
struct ContribImported {
  int64_t staged = 0;
  std::optional<int64_t> operationId;
};
// Imports the files into the album as one upload operation of that name; blocking.
using ContribImporter = std::function<ContribImported(const std::vector<ContribToImport>& files,
                                                      const std::string& albumId, const std::string& name)>;

class AppLinkContributions final : public LinkContributions {
 public:
  struct Parts {
    storage::ObjectStore* store = nullptr;
    std::shared_ptr<sync::db::LibraryDb> db;
    std::shared_ptr<const links::AppLinkRecords> records;
    std::shared_ptr<const ContribInbox> inbox;
    std::function<int64_t()> serverNowMs;
    ContribImporter importer;
    // Cancels an upload operation and removes what it already uploaded.
    std::function<void(int64_t operationId)> cancelOperation;
    std::function<void(const std::vector<std::string>& fileIds)> trashFiles;
  };
  explicit AppLinkContributions(Parts parts);

  ContribRound collect(const std::vector<links::LinkRecord>& links) override;
  // The batch added, or none when nothing was (the items are then held with their reason).
  std::optional<AutoBatch> autoAdd(const links::LinkConfig& config, const std::vector<ContribItem>& items);
  // Takes the link's last batch back when it is still the one of `ms`: the larger of the uploads still
  // queued and the files moved to the trash; 0 when there was nothing to take back.
  int64_t takeBack(const std::string& linkId, int64_t ms) override;
  void hold(const std::vector<ContribItem>& items, ContribHeld reason);
  void finish(const std::vector<ContribItem>& items) override;

 private:
  ContribCollector collector();

  Parts parts_;
};

}  // namespace ombrel
