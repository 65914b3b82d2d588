#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/edit/screens/edit_screen_controller.h"

namespace ombrel::edit {

// What opening the editor needs: the file's details, the page push and the toasts.
struct EditOpenServices {
  std::function<QCoro::Task<std::optional<sync::db::FileDetails>>(std::string fileId)> details;
  std::function<void(EditArgs args)> push;
  std::function<void(const std::string& message, bool error)> toast;
};

// Opens the editor on a still photo whose edit this version can write; a second call while one opens does
// nothing.
QCoro::Task<> openEditor(EditOpenServices services, std::string fileId);

}  // namespace ombrel::edit
