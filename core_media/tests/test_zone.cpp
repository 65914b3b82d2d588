#include <gtest/gtest.h>

#include "core_media/src/local_time.h"

namespace {

// Every media test reads local wall times in one fixed zone, whatever the machine's own.
class BerlinZone : public ::testing::Environment {
 public:
  void SetUp() override { ombrel::media::setLocalTimeZone("Europe/Berlin"); }
};

const auto* const kZone = ::testing::AddGlobalTestEnvironment(new BerlinZone);

}  // namespace
