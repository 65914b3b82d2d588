#pragma once

#include <string>

class QDateTime;

namespace ombrel {

// "5 Mar 2024": the day, the short month and the year in the default locale.
std::string formatDate(const QDateTime& when);

}  // namespace ombrel
