#pragma once

#include <QString>
#include <string>

namespace ombrel {

// The models' texts are UTF-8 strings; QML takes QString.
inline QString qtext(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace ombrel
