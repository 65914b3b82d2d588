#pragma once

#include <QIcon>

namespace ombrel {

// Ombrel's icon in every size it ships, from the program's own resources: the desktop's icon theme
// may not have it installed.
QIcon applicationIcon();

}  // namespace ombrel
