#pragma once

#include <QObject>
#include <memory>

#include "features/restore/screens/restore_screen_model.h"
#include "features/restore/screens/restore_status_bar.h"

namespace ombrel {
class ChannelRegistry;
namespace library {
class HandOutPrompts;
}  // namespace library
}  // namespace ombrel

namespace ombrel::restore {

// Binds the restore page and strip to the library's restore controller and hands them out by name. Each
// opening of the page starts a fresh form.
class RestoreScreenWiring : public QObject {
  Q_OBJECT

 public:
  RestoreScreenWiring(ProviderContainer& container, ChannelRegistry* channels, QObject* parent = nullptr);
  ~RestoreScreenWiring() override;
  RestoreStatusBarModel& bar() { return *bar_; }

 private:
  ProviderContainer& container_;
  std::unique_ptr<RestoreStatusBarModel> bar_;
  std::shared_ptr<library::HandOutPrompts> prompts_;
  std::unique_ptr<RestoreScreenModel> screen_;
  Subscription view_;
};

}  // namespace ombrel::restore
