#pragma once

#include <QDateTime>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "core_storage/src/common/store_record.h"

class QPainter;

namespace ombrel::settings {

// What the emergency kit shows: the words, where the library lives and how to open it elsewhere.
struct EmergencyKitFacts {
  QStringList words;
  storage::StoreKind kind = storage::StoreKind::s3;
  Json config;  // the home's configuration; only what the kit lists of it is printed
  std::optional<std::string> libraryId;
  std::string deviceName;
  QDateTime made;
};

struct KitFact {
  std::string label;
  std::string value;
  bool operator==(const KitFact&) const = default;
};

// An address as the kit prints it: no user name or password, escapes decoded, no control characters.
std::string kitAddress(std::string_view text);
// The storage rows of the kit; never a key, secret, password or token.
std::vector<KitFact> kitFacts(const EmergencyKitFacts& facts);
std::string kitCredential(storage::StoreKind kind);
std::string kitSection(storage::StoreKind kind);
std::string kitNote(storage::StoreKind kind);
std::string kitStep(storage::StoreKind kind);

// The kit drawn on a 1240 × 1754 page (A4 at 150 per inch).
void drawEmergencyKit(QPainter& painter, const EmergencyKitFacts& facts);
// The page as a 2480 × 3508 PNG, and the same drawing as a one-page A4 PDF.
Bytes renderEmergencyKitPng(const EmergencyKitFacts& facts);
Bytes renderEmergencyKitPdf(const EmergencyKitFacts& facts);

}  // namespace ombrel::settings
