#include "features/library/wiring/desktop_action_pickers.h"

#include "features/timeline/pickers/capture_date_picker.h"

namespace ombrel {

QCoro::Task<std::optional<std::string>> DesktopActionPickers::pickAlbum(
    QObject* context, std::string title, std::optional<std::string> excludeId) {
  if (!albums_) co_return std::nullopt;
  auto picking = albums_(context, std::move(title), std::move(excludeId));
  co_return co_await std::move(picking);
}

QCoro::Task<std::optional<WallClock>> DesktopActionPickers::pickCaptureDate(QObject* context,
                                                                            WallClock start) {
  return ombrel::pickCaptureDate(context, start);
}

QCoro::Task<bool> DesktopActionPickers::confirm(QObject* context, ActionQuestion question) {
  return question_.confirm(context, std::move(question));
}

}  // namespace ombrel
