#pragma once

// The tray menu's status line and its upload entry, from the session, the shown work line and the uploads.

#include "features/upload/status/upload_status.h"

#include <optional>
#include <string>

#include "core/session/session_state.h"
#include "features/background/work/work_line.h"

namespace ombrel::background {

struct MenuBarState {
  std::string line;
  std::optional<std::string> uploads;  // "pause", "resume" or none
  bool operator==(const MenuBarState&) const = default;
};

MenuBarState menuBarStateFor(std::optional<SessionStateKind> session, const std::optional<WorkLine>& shown,
                             const std::optional<UploadStatusView>& view);

}  // namespace ombrel::background
