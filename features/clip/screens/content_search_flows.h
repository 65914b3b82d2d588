#pragma once

// What the content-search row does when its switches and its action are used: the questions it asks
// before anything is downloaded or removed, and the operations that follow. UI thread.

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

#include "features/clip/model/clip_model_files.h"

namespace ombrel {

struct ClipChoice {
  std::string label;
  std::string note;
  bool value = false;
};

// The pieces the flows use; the app binds them to the container, tests to fakes.
class ContentSearchOps {
 public:
  virtual ~ContentSearchOps() = default;
  virtual bool hasModelFiles() = 0;
  // The status stream's latest, else the model files' current status.
  virtual ClipModelStatus status() = 0;
  virtual int64_t bytesOf(const ClipParts& parts) = 0;
  virtual bool onPhone() = 0;
  // False while it has no value.
  virtual bool scansHere() = 0;
  virtual bool rowShown() = 0;
  virtual QCoro::Task<bool> confirm(std::string title, std::string text, std::string confirmLabel) = 0;
  // None when cancelled or dismissed.
  virtual QCoro::Task<std::optional<bool>> choose(std::string title, std::string note,
                                                  std::vector<ClipChoice> choices) = 0;
  virtual QCoro::Task<void> setSearchOn(bool on) = 0;
  virtual QCoro::Task<void> setScanHere(bool on) = 0;
  // Started without waiting; its end shows in the status.
  virtual void startDownload(ClipParts parts) = 0;
  virtual QCoro::Task<void> cancelDownload() = 0;
  virtual QCoro::Task<void> remove(ClipParts parts) = 0;
};

QCoro::Task<void> switchContentSearchOn(ContentSearchOps& ops);
QCoro::Task<void> switchContentSearchOff(ContentSearchOps& ops);
QCoro::Task<void> switchScanHereOn(ContentSearchOps& ops);
QCoro::Task<void> switchScanHereOff(ContentSearchOps& ops);
QCoro::Task<void> cancelContentDownload(ContentSearchOps& ops);

}  // namespace ombrel
