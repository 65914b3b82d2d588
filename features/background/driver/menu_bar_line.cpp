/*
 * Picks the tray's one status line and its pause or resume entry from three inputs. The checks run
 * in order of priority and the first match returns: session state, then the shown work line, then
 * the uploads alone.
 */
#include "features/background/driver/menu_bar_line.h"

namespace ombrel::background {

MenuBarState menuBarStateFor(std::optional<SessionStateKind> session, const std::optional<WorkLine>& shown,
                             const std::optional<UploadStatusView>& view) {
  if (!session) return {"Starting", std::nullopt};
  if (*session == SessionStateKind::NeedsSetup) return {"Not set up yet", std::nullopt};
  if (*session == SessionStateKind::Locked) return {"Locked, uploads go on after you unlock", std::nullopt};
  std::optional<std::string> entry;
  if (view && !view->pausing) {
    if (view->busy) {
      entry = "pause";
    } else if (view->pending > 0 && !view->heldBy) {
      entry = "resume";
    }
  }
  // The entry comes from the uploads even while the line tells of other work, such as a scan.
  if (shown) return {shown->text.empty() ? shown->title : shown->title + ", " + shown->text, entry};
  if (view) {
    const int64_t waiting = view->pending;
    // With 3 waiting and 1 active this is 4, so the line says "4 files left".
    const int64_t all = waiting + view->active;
    const std::string files = all == 1 ? "1 file" : formatCount(all) + " files";
    if (view->pausing) return {"Pausing uploads", std::nullopt};
    if (view->busy && all > 0) return {"Uploading, " + files + " left", entry};
    if (view->heldBy && waiting > 0) return {waitReasonText(*view->heldBy), std::nullopt};
    if (!view->busy && waiting > 0 && !view->heldBy)
      return {"Uploads paused, " + formatCount(waiting) + " waiting", entry};
  }
  return {"Nothing running", entry};
}

}  // namespace ombrel::background
