#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "features/diagnostics/failed_uploads/failed_upload_text.h"

namespace ombrel::diagnostics {

// What the failed-uploads page does outside itself: the queue's retries and removals off the UI thread
// (answers come back on it), the upload worker, the desktop and the router.
class FailedUploadActions {
 public:
  virtual ~FailedUploadActions() = default;
  // Puts failed and pending rows back to pending with no attempts; gives how many changed.
  virtual void retry(std::vector<int64_t> ids, std::function<void(int64_t)> done,
                     std::function<void(std::exception_ptr)> failed) = 0;
  // The upload worker's drain, or none when no worker can be had (said in the log).
  virtual std::function<void()> drainer() = 0;
  // Moves rows, in flight or not, out of the queue; nothing in the library or on disk changes.
  virtual void remove(std::vector<int64_t> ids, std::function<void(int64_t)> done,
                      std::function<void(std::exception_ptr)> failed) = 0;
  // Shows a row's file in the file manager, or says that it is gone.
  virtual void reveal(const std::string& sourceId) = 0;
  virtual void copyText(const std::string& text) = 0;
  virtual void openRoute(const std::string& route) = 0;
  virtual void toast(const std::string& text, bool error) = 0;
  // Reads the rows again after a failed load.
  virtual void reload() = 0;
  // The fixes this computer can offer.
  virtual std::vector<FailedUploadFix> fixes() const = 0;
  virtual int64_t nowMs() const = 0;
  virtual std::string home() const = 0;
  // The home's word for where uploads go: "bucket", "folder" (see homeStoreWord).
  virtual std::string place() const = 0;
};

}  // namespace ombrel::diagnostics
