/*
 * Forwards each question of the file actions to the picker or dialog that answers it, handing back
 * its task.
 */
#include "features/library/wiring/desktop_action_pickers.h"

#include "features/timeline/pickers/capture_date_picker.h"

namespace ombrel {

QCoro::Task<std::optional<std::string>> DesktopActionPickers::pickAlbum(
    QObject* context, std::string title, std::optional<std::string> excludeId) {
  return pickShellAlbum(context, std::move(title), std::move(excludeId));
}

QCoro::Task<std::optional<WallClock>> DesktopActionPickers::pickCaptureDate(QObject* context,
                                                                            WallClock start) {
  // The namespace is needed: the bare name would find this method first and call itself without
  // end.
  return ombrel::pickCaptureDate(context, start);
}

QCoro::Task<bool> DesktopActionPickers::confirm(QObject* context, ActionQuestion question) {
  return question_.confirm(context, std::move(question));
}

}  // namespace ombrel
