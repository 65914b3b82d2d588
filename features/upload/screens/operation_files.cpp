/*
 * Shows the files of one import page by page, using the id of the last row received as the cursor
 * for the next read. loading_ lets one read run at a time, and atEnd_ stops further reads after a
 * short page or a failure. The constructor asks for the first page and scrolled() for the later
 * ones.
 */
#include "features/upload/screens/operation_files.h"

#include "core/log/log.h"
#include "features/upload/screens/deliver.h"
#include "features/upload/screens/upload_details.h"

namespace ombrel {
namespace {

const ScopedLog kFilesLog("upload.operations");

}  // namespace

OperationFilesModel::OperationFilesModel(const UploadOperationSummary& summary, int64_t nowMs,
                                         OperationFilesReads& reads,
                                         std::function<std::string(const std::string&)> failure,
                                         QObject* parent)
    : QObject(parent),
      operationId_(summary.operationId),
      name_(QString::fromStdString(summary.name)),
      description_(QString::fromStdString(describeOperation(summary, false, nowMs))),
      reads_(reads),
      failure_(std::move(failure)),
      files_({"id", "name", "status", "error", "icon"}) {
  // Called in the body, when all members are set up, because the answer may come during the call.
  loadMore();
}

OperationFilesModel::~OperationFilesModel() {
  *alive_ = false;
}

QString OperationFilesModel::body() const {
  // Rows already shown win over the end state, so a failure on a later page leaves the list in
  // place.
  if (files_.count() > 0) return QStringLiteral("list");
  return atEnd_ ? QStringLiteral("empty") : QStringLiteral("loading");
}

QString OperationFilesModel::emptyText() const {
  return failed_ ? QStringLiteral("Could not read the files of this import.")
                 : QStringLiteral("Nothing waiting");
}

void OperationFilesModel::scrolled(double remaining) {
  if (remaining < 600) loadMore();
}

void OperationFilesModel::loadMore() {
  if (loading_ || atEnd_) return;
  loading_ = true;
  std::weak_ptr<bool> alive = alive_;
  reads_.page(
      operationId_, lastId_, kPageRows,
      [this, alive](std::vector<UploadOperationFile> page) {
        if (alive.expired()) return;
        loading_ = false;
        // A full page may have more behind it: with exactly 100 files a second, empty page ends
        // the list, and lastId_ then stays as it was.
        atEnd_ = int(page.size()) < kPageRows;
        if (!page.empty()) lastId_ = page.back().id;
        QList<QVariantMap> rows;
        for (const auto& f : page) {
          const auto status = operationFileStatus(f, failure_);
          const std::string name = shownFileName(f.displayName);
          rows.push_back({{"id", qint64(f.id)},
                          {"name", QString::fromStdString(name)},
                          {"status", QString::fromStdString(status.text)},
                          {"error", status.error},
                          {"icon", QString::fromStdString(fileKindIcon(f.mediaKind, name))}});
        }
        files_.appendRows(rows);
        Q_EMIT changed();
      },
      [this, alive](std::exception_ptr error) {
        kFilesLog.d("reading the files of an import failed: " + errorTypeName(error));
        if (alive.expired()) return;
        loading_ = false;
        // A failure ends the paging too, so scrolling does not repeat the read. The error text is
        // kept for a sheet with no rows.
        atEnd_ = true;
        if (files_.count() == 0) failed_ = true;
        Q_EMIT changed();
      });
}

}  // namespace ombrel
