#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <string>

#include "core/container/provider_container.h"

namespace ombrel {

class ChannelRegistry;
namespace folder_import {
class DropImportController;
struct DropNotices;
}  // namespace folder_import

// Joins the window's drop zone to the live app: while a library is unlocked, drops onto the window and the
// files the desktop hands over (command line, a second start) are imported into it, and drops that an
// earlier run left half done are reported once; a zip whose upload the canceller finished stops. The overlay
// finds its model as "DropImportTarget".
class DropWiring : public QObject {
 public:
  // `channels`: the host's; none in tests without a host.
  DropWiring(ProviderContainer& container, ChannelRegistry* channels, QObject* parent = nullptr);
  ~DropWiring() override;

  struct Live;
  Live* live() const { return live_.get(); }
  // The drops' controller while a library is unlocked; none while locked.
  folder_import::DropImportController* controller() const;
  // The activity lines of the drops under way, by key; none while locked.
  std::map<std::string, std::string> activity() const;

 private:
  void follow(bool unlocked);
  static void retire(std::unique_ptr<Live> live);

  ProviderContainer& container_;
  ChannelRegistry* channels_;
  Subscription session_;
  std::shared_ptr<folder_import::DropNotices> notices_;
  std::unique_ptr<Live> live_;
};

}  // namespace ombrel
