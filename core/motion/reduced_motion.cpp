/*
 * Tracks the desktop's animation switch as one shared flag and offers the functions that turn such
 * a flag into the values transitions show. The flag is read when the instance is first made; later
 * changes arrive through the settings signal and go out as reducedChanged. The helper functions
 * take the flag as an argument and hold no state.
 */
#include "core/motion/reduced_motion.h"

#include <gio/gio.h>

#include <cmath>

#include "core/theme/motion.h"

namespace ombrel {
namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "enable-animations";

void animationsChanged(GSettings* settings, gchar*, gpointer) {
  ReducedMotion::instance().setReduced(!g_settings_get_boolean(settings, kKey));
}

// The desktop's settings object when its schema has the key, else none.
GSettings* desktopSettings() {
  // g_settings_new aborts the process when the schema is not installed, and reading a missing key
  // does so too, so both are looked up first.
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
    // The key says animations are on, so the flag is its negation; no signal is emitted for this
    // first value.
    reduced_ = !g_settings_get_boolean(settings, kKey);
    // Kept for the life of the process so the app hears of changes.
    g_signal_connect(settings, "changed::enable-animations", G_CALLBACK(animationsChanged), nullptr);
  }
}

void ReducedMotion::setReduced(bool reduced) {
  if (reduced == reduced_) return;
  reduced_ = reduced;
  Q_EMIT reducedChanged(reduced);
}

double snappedValue(double parentValue, AnimationStatus status, bool gestureInProgress) {
  if (gestureInProgress) return parentValue;
  return (status == AnimationStatus::forward || status == AnimationStatus::completed) ? 1.0 : 0.0;
}

double snapIfReduced(double value, AnimationStatus status, bool reduced, bool gestureInProgress) {
  return reduced ? snappedValue(value, status, gestureInProgress) : value;
}

double viewerFade(double t) {
  return curves::easeInOut.at(t);
}

double fadePageOpacity(double value, AnimationStatus status, bool reduced) {
  // Snapping comes before the curve: under reduced motion, forward at 0.3 enters the curve as 1,
  // reverse at 0.3 as 0.
  return viewerFade(snapIfReduced(value, status, reduced));
}

bool isCompactDensity(double verticalDensity) {
  return !std::isnan(verticalDensity) && verticalDensity < 0.0;
}

}  // namespace ombrel
