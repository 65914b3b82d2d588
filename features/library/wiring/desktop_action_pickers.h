#pragma once

// The file actions' pickers on the desktop: the capture date picker and the kit's confirm dialog. The
// album choice comes from the albums screens, which give it here; without it the album actions do nothing.

#include <functional>
#include <memory>

#include "features/library/actions/action_notices.h"
#include "features/library/actions/desktop_prompts.h"

namespace ombrel {

class DesktopActionPickers final : public ActionPickers {
 public:
  using AlbumPicker = std::function<QCoro::Task<std::optional<std::string>>(QObject*, std::string,
                                                                            std::optional<std::string>)>;
  explicit DesktopActionPickers(AlbumPicker albums = {}) : albums_(std::move(albums)) {}

  QCoro::Task<std::optional<std::string>> pickAlbum(QObject* context, std::string title,
                                                    std::optional<std::string> excludeId) override;
  QCoro::Task<std::optional<WallClock>> pickCaptureDate(QObject* context, WallClock start) override;
  QCoro::Task<bool> confirm(QObject* context, ActionQuestion question) override;

 private:
  AlbumPicker albums_;
  library::DesktopHandoffQuestion question_;
};

}  // namespace ombrel
