/*
 * Joins a health controller to the view that QML reads and publishes that view as the model of two
 * screens. Each controller change runs follow(), which copies the state into the view, sets the
 * attention mark and, when a finding names a device, loads device names on a worker. The names
 * land in a map shared with the view's lookup. The destructor takes back the mark and the models.
 */
#include "features/background/screens/health_screens.h"

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"

namespace ombrel::background {
namespace {

// The details section and the row, known as soon as the library loads.
const bool kHealthScreensRegistered = [] {
  auto& screens = FeatureScreens::instance();
  screens.add(QString::fromLatin1(kHealthDetailsScreen),
              QStringLiteral("qrc:/qt/qml/Ombrel/Background/qml/HealthDetails.qml"));
  screens.add(QString::fromLatin1(kHealthRowScreen),
              QStringLiteral("qrc:/qt/qml/Ombrel/Background/qml/HealthRow.qml"));
  return true;
}();

}  // namespace

HealthScreens::HealthScreens(ProviderContainer& container, HealthController::Options options)
    : container_(container) {
  (void)kHealthScreensRegistered;
  // Taken out before options is moved from, so the view gets the same clock the controller was
  // given.
  Clock* clock = options.clock;
  controller_ = std::make_unique<HealthController>(container, std::move(options));
  HealthController* controller = controller_.get();
  // The lookup holds its own share of the map, so names filled in later reach the existing view.
  auto names = names_;
  view_ = std::make_unique<HealthView>(
      HealthView::Actions{[controller] { controller->recheck(); }, [controller] { controller->writeBack(); }},
      [names](const std::string& id) -> std::optional<std::string> {
        auto found = names->find(id);
        return found == names->end() ? std::nullopt : std::optional(found->second);
      },
      clock);
  connect(controller, &HealthController::changed, this, &HealthScreens::follow);
  // The signal tells only of later changes, so the state the controller already has is shown by
  // hand.
  follow();
  FeatureScreens::instance().setModel(QString::fromLatin1(kHealthDetailsScreen), view_.get());
  FeatureScreens::instance().setModel(QString::fromLatin1(kHealthRowScreen), view_.get());
}

HealthScreens::~HealthScreens() {
  *alive_ = false;
  // An exception leaving a destructor would end the program. Caught here, it also leaves the
  // models below to be cleared, before the view they point to is destroyed.
  try {
    container_.read(shellServicesProvider)->setAttention("health", false);
  } catch (const std::exception&) {
  }
  FeatureScreens::instance().setModel(QString::fromLatin1(kHealthDetailsScreen), nullptr);
  FeatureScreens::instance().setModel(QString::fromLatin1(kHealthRowScreen), nullptr);
}

void HealthScreens::follow() {
  const HealthState state = controller_->state();
  view_->setState(state);
  // A problem found puts a dot on the Settings destination.
  try {
    container_.read(shellServicesProvider)->setAttention("health", controller_->hasProblem());
  } catch (const std::exception&) {
  }
  const bool namesDevices =
      state.last && std::any_of(state.last->findings.begin(), state.last->findings.end(),
                                [](const HealthFinding& f) { return f.device.has_value(); });
  if (!namesDevices) return;
  // The devices' names come from the index, off the UI thread; the view tells them once they are in.
  [](HealthScreens* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
    // self and alive are parameters and not captures: a coroutine keeps its parameters in its own
    // frame, while this lambda object is gone soon after the first suspension.
    try {
      auto db = self->container_.read(databaseProvider);
      auto reading = onWorker([db] {
        return db->call([](sync::db::DbContext& context) {
          std::map<std::string, std::string> names;
          for (const auto& row : context.select("SELECT id, name FROM devices"))
            names[sync::db::convertText(row.at(0))] = sync::db::convertText(row.at(1));
          return names;
        });
      });
      auto names = co_await std::move(reading);
      // The object may have been destroyed during the wait, so alive is tested before self is
      // touched. Unchanged names stop here and spare a redraw.
      if (!*alive || names == *self->names_) co_return;
      *self->names_ = std::move(names);
      HealthState shown = self->view_->state();
      // setState drops a state equal to the one shown, and names are not part of the state, so a
      // blank one goes in between to make changed fire.
      self->view_->setState(HealthState{});
      self->view_->setState(shown);
    } catch (const std::exception&) {
      // Without names the sentences say "another device".
    }
  }(this, alive_);
}

}  // namespace ombrel::background
