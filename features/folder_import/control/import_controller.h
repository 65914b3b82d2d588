#pragma once

#include "features/folder_import/control/sourced_import.h"
#include "features/folder_import/control/watched_folders.h"
#include "features/folder_import/drops/dropped_folder.h"
#include "features/folder_import/scan/folder_access.h"
#include "features/folder_import/scan/folder_scanner.h"
#include "features/folder_import/scan/scan_index_store.h"

#include <QtCore/qnamespace.h>
#include <qcoro/qcorotask.h>
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "core/throttled_query/throttled_query.h"
#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel::folder_import {

inline constexpr const char* kImportLogScope = "folder_import";
inline constexpr const char* kChooseFolderTitle = "Choose a folder to watch";

// What the screens see of the imports under way.
struct ImportState {
  std::set<std::string> scanning;  // scans someone asked for
  std::set<std::string> quiet;     // scans the folder watch started
  std::optional<std::string> reading;
  // Files found so far in the folder being read, once the walk has counted some.
  std::optional<int64_t> readingFound;
  std::map<std::string, std::string> activity;
  // Files the last back up could not stage.
  std::vector<ImportProblem> problems;

  bool isBusyWith(const std::string& folderId) const {
    return scanning.count(folderId) || quiet.count(folderId);
  }
};

// How a scan someone asked for runs.
struct ScanRequest {
  bool announce = true;
  std::optional<int64_t> operationId;
  std::optional<ReimportScope> reimport;
  std::optional<ScanScope> scope;
  // Runs on the scan's thread after each batch it queued.
  std::function<void()> onBatch;
};

// One file handed to a back up: the dropped folder it was found under (none for a file dropped by itself),
// and whether it goes to Files rather than to the library.
struct BackUpFile {
  std::string path;
  std::optional<std::string> root;
  bool toFiles = false;
};

// What a back up started: the upload operation that groups it, the files that waited for a scan of their
// folder already running, the dropped folders that could not be read from, or why it could not start.
struct BackUpResult {
  std::optional<int64_t> operationId;
  int waited = 0;
  std::set<std::string> skippedRoots;
  std::optional<std::string> error;
};

// What "Add files" queued: the line its toast shows, an error when some files could not be added.
struct PlainFilesImport {
  bool failed = false;
  std::string text;
};

// The question "Watch <name> as": the content chosen for a folder being added, or none when dismissed.
using ChooseContent = std::function<QCoro::Task<std::optional<FolderContent>>(DroppedFolder folder)>;

// What a rescan of the folder covering a path gave: the scan's result, or none when it did not run through.
struct Rescanned {
  std::optional<ScanResult> result;
};

// The text a finished scan announces: "<name>: 3 queued, 2 dates estimated from photos nearby".
std::string scanSummary(const WatchedFolder& folder, const ScanResult& result, bool reimport);

// Every folder import runs through here: adding, scanning, removing the watched folders. Scans run on the
// blocking pool, one per folder at a time; their outcome is recorded on the folder when they end.
class ImportController : public QObject {
  Q_OBJECT

 public:
  ImportController(ProviderContainer& container, std::shared_ptr<WatchedFolders> folders,
                   std::shared_ptr<FolderAccess> access, std::shared_ptr<ScanIndexStore> index);
  ~ImportController() override;

  const ImportState& state() const { return state_; }
  WatchedFolders& folders() const { return *folders_; }

  // None when the folder is busy, unknown, being removed, or the scan failed, stopped or met a lock.
  QCoro::Task<std::optional<ScanResult>> scanFolder(std::string id, ScanRequest request);
  // The folder watch's scan: never announced; none when the folder is busy or the library locked; a
  // failure of the folder comes back as ScanFailure.
  QCoro::Task<std::optional<ScanResult>> scanQuietly(std::string id, std::optional<ScanScope> scope,
                                                     std::function<bool(const struct stat&)> settled);
  // Rescans the deepest standing folder that covers `path` (of photos only, or files only, when asked): all
  // of it at its own path, else just that part. None when no standing folder covers the path.
  QCoro::Task<std::optional<Rescanned>> rescanPath(std::string path, bool announce = true,
                                                   bool filesOnly = false, bool photosOnly = false);
  // A dropped or chosen folder imported once: kept in the list while its scan runs and its files upload,
  // then forgotten. `expected` is the count its progress line counts towards; `intoAlbum` the collection
  // its album goes under. False when the folder could not be added.
  QCoro::Task<bool> importFolderOnce(std::string path, int64_t expected, bool files = false,
                                     std::optional<std::string> intoAlbum = std::nullopt,
                                     bool skipGenerated = false);
  // Ends every one-time import whose scan finished and whose files are all in: the folder leaves the list
  // with its scan index and its date-repair marker. Nothing while the library is locked.
  QCoro::Task<> finishOneTimeImports();
  // After an unlock: one-time imports whose scans a lock or a quit cut short start again.
  QCoro::Task<> resumeOneTimeImports();
  // Adds a picked folder and scans it; a folder inside a watched one re-imports that part instead. The id
  // of the added folder, or none.
  QCoro::Task<std::optional<std::string>> addFolder(std::string path, FolderContent content);
  // The picker's folder: a part of a watched folder is imported again by that folder; any other is read
  // first, and watched as what it holds, or as `choose` answers when it holds both kinds or nothing. The id
  // of the added folder, or none.
  QCoro::Task<std::optional<std::string>> watchChosenFolder(std::string path, ChooseContent choose);
  // Stops watching: its scans end, its index goes, and its queued files leave the queue unless another
  // watched folder covers them. Nothing already in the library is touched.
  QCoro::Task<> removeFolder(std::string id);
  // The upload canceller finished a cancelled operation: a one-time import it belonged to is given up, its
  // folder forgotten with its index and its date-repair marker.
  QCoro::Task<> onOperationCancelled(sync::db::UploadOperationRow operation);
  // Files found elsewhere (exports, cards) staged into their albums and queued under one operation; the
  // uploads start when some were queued. ScanFailure when the library is locked.
  QCoro::Task<SourcedImport> importSourced(SourcedRequest request);
  // Uploads to a shared link, staged into the link's album under one operation, each with the note of
  // where it came from; the uploads start at once.
  QCoro::Task<ContribImport> importContribution(std::vector<std::string> paths, std::string albumId,
                                                std::map<std::string, StagedContrib> contribs = {},
                                                std::string kind = "link",
                                                std::optional<std::string> name = std::nullopt);
  // Queues files that are not in the library yet under one upload operation named `title`: files inside a
  // standing folder of their kind are scanned there, files of a dropped folder through a one-time folder
  // of that path, loose ones staged into the drop inbox. Nothing is moved or deleted.
  QCoro::Task<BackUpResult> backUpFiles(std::vector<BackUpFile> files, std::string title);
  // Chosen plain files copied into the drop inbox and queued into the Files folder `folderId` (none: the
  // Files root) under one operation; the uploads start when some were queued and the state's problems
  // become those of this import. A locked library fails with its message; other errors reach the caller.
  QCoro::Task<PlainFilesImport> importPlainFiles(std::vector<std::string> paths,
                                                 std::optional<std::string> folderId);
  // Every standing folder, one after another.
  QCoro::Task<> rescanAll();
  // Starts the upload worker unless uploads are paused.
  void drainUploads();
  // One line of the import activity under `key` (another import source's progress); none clears it.
  void setActivity(const std::string& key, const std::optional<std::string>& text);
  // The container that made this controller is going: scans still running end with nothing and never reach
  // it again. The destructor does the same.
  void detach();

 Q_SIGNALS:
  void stateChanged();

 private:
  struct Prepared;
  QCoro::Task<std::shared_ptr<Prepared>> prepare();
  void setState(const std::function<void(ImportState&)>& edit);
  void showReadingCount(int64_t count);
  void recordScan(const WatchedFolder& folder, const ScanResult& result, bool wholeFolder, bool reimport);
  void recordFailure(const WatchedFolder& folder, const std::string& message);
  bool unlocked() const;
  // Whether the session locked since `locks` was read from locks_, or is locked now.
  bool lockedSince(uint64_t locks) const;
  void runAgainAfterUnlock(const std::string& id, const ScanRequest& request);
  bool stopRequested(const std::string& id) const;
  QCoro::Task<> waitForScans(std::string id);
  QCoro::Task<int64_t> dropQueuedRows(WatchedFolder folder);
  QCoro::Task<> resumeAfterUnlock();
  QCoro::Task<> runOneTimeImport(std::string id, bool announceAlreadyIn);
  // A folder that is no longer imported: its scan index and its date-repair marker go.
  QCoro::Task<> forgetScanState(std::string id);
  void showOneTimeProgress(const std::string& id, int64_t found);
  // Ends one-time imports once their files are in, whenever the queue changes, at most every 5 s.
  void followQueue(bool unlocked);

  ProviderContainer& container_;
  std::shared_ptr<WatchedFolders> folders_;
  std::shared_ptr<FolderAccess> access_;
  std::shared_ptr<ScanIndexStore> index_;
  ImportState state_;
  // Read by the scans on the pool.
  std::shared_ptr<std::mutex> stopMutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::set<std::string>> stopRequested_ = std::make_shared<std::set<std::string>>();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Scans a lock stopped, run again after the next unlock.
  std::map<std::string, ScanRequest> pendingRescans_;
  bool wasUnlocked_ = false;
  uint64_t locks_ = 0;         // times the session left Unlocked
  uint64_t plainImports_ = 0;  // "Add files" imports started, for their activity keys
  // One folder is read and asked about at a time; the walk stops when the controller goes.
  bool adding_ = false;
  // When the count of the folder being read last changed: it changes at most every 200 ms.
  std::optional<std::chrono::steady_clock::time_point> readingShownAt_;
  std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
  // One-time imports: the files each expects, for its progress line, and when that line last changed.
  std::map<std::string, int64_t> expectedCounts_;
  std::map<std::string, std::chrono::steady_clock::time_point> progressShownAt_;
  std::set<std::string> endingOneTime_;
  // One-time imports asked to end while their check ran: checked once more when it is through.
  std::set<std::string> endAgain_;
  // One-time folders a back up added and has not scanned yet: nothing to end before their scan.
  std::set<std::string> backUpFolders_;
  ThrottledQuery queueSweep_;
  Subscription session_;
};

// The shared services of folder import.
extern const Provider<std::shared_ptr<WatchedFolders>> watchedFoldersProvider;
extern const Provider<std::shared_ptr<FolderAccess>> folderAccessProvider;
extern const Provider<std::shared_ptr<ScanIndexStore>> scanIndexStoreProvider;
extern const Provider<std::shared_ptr<ImportController>> importControllerProvider;
// Where a full scan of a photo folder writes the capture times its date passes find; none (the default)
// leaves the passes out.
extern const Provider<std::shared_ptr<MetadataWriter>> scanMetadataWriterProvider;

// The root's part: the queued files of watched folders are read where they lie.
std::vector<ProviderOverride> folderImportRootOverrides();

}  // namespace ombrel::folder_import
