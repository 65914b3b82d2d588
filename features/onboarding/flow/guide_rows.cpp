/*
 * Flattens a guide's shown steps into nested lists and maps for the view, turning each enum value
 * into a string and an absent optional into an empty QString. Steps, title parts and inputs keep
 * the order the guide gives them.
 */
#include "features/onboarding/flow/guide_rows.h"

#include <QVariantMap>

namespace ombrel {

QVariantList guideStepsFor(const StorageGuide* guide, bool joining) {
  QVariantList steps;
  if (!guide) return steps;
  // Indexed by the icon's enum value, so the order here must follow that enum; a new icon needs
  // its entry at the same position.
  static const char* const kIcons[] = {"login", "tune",   "place",  "inventory_2", "edit",         "lock",
                                       "link",  "folder", "person", "vpn_key",     "content_paste"};
  // The same rule holds for the input kinds.
  static const char* const kKinds[] = {"region", "endpoint", "bucket", "keys", "user", "password", "field"};
  const auto shown = guide->steps(joining);
  for (size_t i = 0; i < shown.size(); ++i) {
    const GuideStep& step = *shown[i];
    QVariantList parts;
    for (const TitlePart& part : titleParts(step.shownTitle(joining))) {
      const char* kind = part.kind == TitlePart::Kind::label       ? "label"
                         : part.kind == TitlePart::Kind::separator ? "separator"
                                                                   : "text";
      parts.append(
          QVariantMap{{"kind", QString::fromLatin1(kind)}, {"text", QString::fromStdString(part.text)}});
    }
    QVariantList inputs;
    for (const GuideInput& in : step.inputs) {
      inputs.append(QVariantMap{{"kind", QString::fromLatin1(kKinds[static_cast<int>(in.kind)])},
                                {"key", in.key ? QString::fromStdString(*in.key) : QString()}});
    }
    const auto& detail = step.shownDetail(joining);
    // "last" marks the final row: with three steps, i = 2 gives 2 + 1 == 3.
    steps.append(QVariantMap{{"parts", parts},
                             {"icon", QString::fromLatin1(kIcons[static_cast<int>(step.icon)])},
                             {"detail", detail ? QString::fromStdString(*detail) : QString()},
                             {"inputs", inputs},
                             {"last", i + 1 == shown.size()}});
  }
  return steps;
}

}  // namespace ombrel
