#pragma once

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/edit/tone/enhance.h"

// The look clipboard: one photo's tone and brightness, pasted on others with their crop, angle and turns
// kept.
namespace ombrel::edit {

// The copied look; it lives as long as the app, so it stays across screens until replaced.
class CopiedLookStore {
 public:
  const std::optional<media::CopiedLook>& look() const { return look_; }
  void set(media::CopiedLook look) { look_ = std::move(look); }
  void clear() { look_.reset(); }

 private:
  std::optional<media::CopiedLook> look_;
};

// What a copy said, also shown as a toast.
struct ClipboardNotice {
  std::string message;
  bool error = false;
};
QCoro::Task<ClipboardNotice> copyLook(std::shared_ptr<EditLibrary> library,
                                      std::shared_ptr<CopiedLookStore> store, std::string fileId);

// One file after another; the summary shows as a toast, with one undo entry when something was written.
QCoro::Task<EnhanceBatch> pasteCopiedLook(std::shared_ptr<EditLibrary> library,
                                          std::shared_ptr<CopiedLookStore> store,
                                          std::vector<std::string> ids);

// The app's copied look: kept for the whole run, shared by the editor, the menus and the photo commands.
std::shared_ptr<CopiedLookStore> copiedLookStore();

// Copy and paste over the open library and the app's copied look; a library that cannot be read says so in
// an error toast.
QCoro::Task<> copyLook(ProviderContainer& container, std::string fileId);
QCoro::Task<> pasteCopiedLook(ProviderContainer& container, std::vector<std::string> ids);

}  // namespace ombrel::edit
