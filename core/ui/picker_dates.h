#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace ombrel {

// The date pickers' typed dates read and write day first: "dd/MM/yyyy".
inline constexpr const char* compactDateHint = "dd/mm/yyyy";
QString formatCompactDate(const QDate& date);
// Strictly that form; anything else (or no text) gives no date.
std::optional<QDate> parseCompactDate(const QString& text);

}  // namespace ombrel
