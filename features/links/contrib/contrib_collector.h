#pragma once
// Brings visitors' uploads from a link's inbox in the bucket onto this device: each new one is downloaded,
// checked and opened into the contribution inbox, where it waits for review. Blocking.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_links/src/contrib/contrib_opener.h"
#include "core_links/src/records/link_records.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/links/contrib/contrib_inbox.h"
#include "features/links/contrib/contrib_landing.h"

namespace ombrel {

struct ContribPass {
  int opened = 0;
  bool more = false;            // the pass stopped at its own limits while more waits
  bool tooMuchWaiting = false;  // uploads stay in the bucket: too much waits on this device
  std::map<std::string, std::vector<ContribItem>> newByLink;
  std::map<std::string, int64_t> leftByLink;  // objects left under each link's inbox
  std::set<std::string> drained;              // links this device has nothing more to take from
};

// Uploads smaller than this cannot hold a file.
inline constexpr int64_t kContribMinBytes = 4240;
inline constexpr int64_t kContribPassBytes = 2'147'483'648;
inline constexpr int kContribPassUploads = 40;
inline constexpr int64_t kContribDeviceBytes = 4'294'967'296;

class ContribCollector {
 public:
  // `onLanding` is told each step of each upload's landing (ContribLanding).
  ContribCollector(storage::ObjectStore& store, std::shared_ptr<sync::db::LibraryDb> db,
                   const ContribInbox& inbox, std::function<int64_t()> serverNowMs,
                   std::function<void(LandingStep, const ContribItem&)> onLanding = nullptr);

  ContribPass collect(const std::vector<links::LinkRecord>& links, const std::vector<std::string>& staleIds);

  void forgetLink(const std::string& linkId);
  std::map<std::string, std::string> seen(const std::string& linkId) const;
  void markSeen(const std::string& linkId, const std::string& object, const std::string& value) const;
  // Settles uploads: their folders, their objects in the bucket and their seen rows go.
  void finish(const std::vector<ContribItem>& items);
  // Object names of the link's uploads already in the library.
  std::set<std::string> inLibrary(const std::string& linkId) const;

 private:
  struct Opened {
    std::optional<ContribItem> item;
    std::optional<links::ContribFault> fault;
  };
  // An upload made ready to open: its folder made afresh, its file created and its download begun.
  struct Prepared {
    Prepared() = default;
    Prepared(Prepared&& other) noexcept;
    Prepared& operator=(Prepared&& other) noexcept;
    ~Prepared();
    int fd = -1;
    std::unique_ptr<storage::ByteStream> stream;
  };
  // The next upload, made ready on another thread while the one before it is opened: its folder, its file
  // and its request's round trip no longer wait in line behind that one's decryption.
  class NextUpload {
   public:
    ~NextUpload() { drop(); }
    void start(std::future<Prepared> ready, std::filesystem::path folder);
    // What was made ready for `folder`, or nothing when another upload was.
    std::optional<Prepared> take(const std::filesystem::path& folder);
    // Lets an upload made ready go unopened, its folder too.
    void drop() noexcept;

   private:
    std::future<Prepared> ready_;
    std::filesystem::path folder_;
  };
  Prepared prepare(const std::filesystem::path& folder, const std::string& key);
  // Downloads and opens one upload into its folder, to land there; a refusal leaves nothing behind. Once
  // its own download began, `nextObject` (when not empty) is made ready into `next`.
  Opened open(const links::LinkConfig& config, const std::string& object, ContribLanding& landing,
              NextUpload& next, const std::string& nextObject);
  // Waits for the uploads landing, marks those that landed seen and counts them in `pass`; then throws
  // the first that did not land.
  void settle(ContribLanding& landing, ContribPass* pass);
  // As settle, for a pass that fails anyway: its own error is the one reported.
  void settleQuietly(ContribLanding& landing) noexcept;

  storage::ObjectStore& store_;
  std::shared_ptr<sync::db::LibraryDb> db_;
  const ContribInbox& inbox_;
  std::function<int64_t()> serverNowMs_;
  std::function<void(LandingStep, const ContribItem&)> onLanding_;
};

// The name an upload is staged under: its own, made safe, with the extension of what its bytes are.
// None when the bytes are no photo, video or raw picture.
struct StagedName {
  std::string name;
  std::string mime;
  std::string kind;
};
std::optional<StagedName> stagedNameFor(const std::string& sentName, ByteView header);

}  // namespace ombrel
