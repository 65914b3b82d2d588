#include "core/motion/reduced_motion.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#undef signals
#include <gio/gio.h>
#define signals Q_SIGNALS

#include <cmath>

namespace ombrel {
namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "enable-animations";

void animationsChanged(GSettings* settings, gchar*, gpointer) {
  ReducedMotion::instance().setReduced(!g_settings_get_boolean(settings, kKey));
}

// The desktop's settings object when its schema has the key, else none.
GSettings* desktopSettings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
  if (!schema) return nullptr;
  bool hasKey = g_settings_schema_has_key(schema, kKey);
  g_settings_schema_unref(schema);
  if (!hasKey) return nullptr;
  return g_settings_new(kSchema);
}

}  // namespace

ReducedMotion& ReducedMotion::instance() {
  static auto* value = new ReducedMotion();
  return *value;
}

ReducedMotion::ReducedMotion() {
  if (GSettings* settings = desktopSettings()) {
    reduced_ = !g_settings_get_boolean(settings, kKey);
    // Kept for the life of the process so the app hears of changes.
    g_signal_connect(settings, "changed::enable-animations", G_CALLBACK(animationsChanged), nullptr);
  }
}

void ReducedMotion::setReduced(bool reduced) {
  if (reduced == reduced_) return;
  reduced_ = reduced;
  emit reducedChanged(reduced);
}

double snappedValue(double parentValue, AnimationStatus status, bool gestureInProgress) {
  if (gestureInProgress) return parentValue;
  return (status == AnimationStatus::forward || status == AnimationStatus::completed) ? 1.0 : 0.0;
}

double snapIfReduced(double value, AnimationStatus status, bool reduced, bool gestureInProgress) {
  return reduced ? snappedValue(value, status, gestureInProgress) : value;
}

double viewerFade(double t) {
  if (t <= 0.0) return 0.0;
  if (t >= 1.0) return 1.0;
  // Solve x(s) = t for the curve parameter s, then give y(s).
  constexpr double x1 = 0.42, y1 = 0.0, x2 = 0.58, y2 = 1.0;
  auto bezier = [](double a, double b, double s) {
    return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s;
  };
  double low = 0.0, high = 1.0, s = t;
  for (int i = 0; i < 40; ++i) {
    s = (low + high) / 2;
    if (bezier(x1, x2, s) < t) {
      low = s;
    } else {
      high = s;
    }
  }
  return bezier(y1, y2, s);
}

double fadePageOpacity(double value, AnimationStatus status, bool reduced) {
  return viewerFade(snapIfReduced(value, status, reduced));
}

bool isCompactDensity(double verticalDensity) {
  return !std::isnan(verticalDensity) && verticalDensity < 0.0;
}

}  // namespace ombrel
