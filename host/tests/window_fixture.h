#pragma once

#include <gtest/gtest.h>

#include "host/main_window.h"
#include "host/tests/private_bus.h"
#include "testing/src/temp_dir.h"

namespace ombrel::testing {

// What a main window needs around it in a test: private buses, folders of its own and the registry.
class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture() {
    services_.systemBus = bus_.connect("system");
    services_.sessionBus = bus_.connect("session");
    services_.powerSupplies = folder_ / "power_supply";
    services_.autostartFolder = folder_ / "autostart";
    services_.program = "/usr/bin/ombrel";
  }

  TempDir folder_;
  PrivateBus bus_;
  HostServices services_;
  ChannelRegistry registry_;
  HostDefaults defaults_{folder_ / "host_defaults.json"};
  DockDropsInbox inbox_;
};

}  // namespace ombrel::testing
