#pragma once

// The file actions' pickers on the desktop: the album picker the albums screens set, the capture date
// picker and the kit's confirm dialog.

#include <functional>
#include <memory>

#include "features/library/actions/action_notices.h"
#include "features/library/actions/desktop_prompts.h"

namespace ombrel {

class DesktopActionPickers final : public ActionPickers {
 public:
  QCoro::Task<std::optional<std::string>> pickAlbum(QObject* context, std::string title,
                                                    std::optional<std::string> excludeId) override;
  QCoro::Task<std::optional<WallClock>> pickCaptureDate(QObject* context, WallClock start) override;
  QCoro::Task<bool> confirm(QObject* context, ActionQuestion question) override;

 private:
  library::DesktopHandoffQuestion question_;
};

}  // namespace ombrel
