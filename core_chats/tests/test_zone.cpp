#include <gtest/gtest.h>

#include "core_media/src/local_time.h"

namespace {

// Chat times are read as local wall times: every test reads them in one fixed zone, whatever the machine's.
class ChatsBerlinZone : public ::testing::Environment {
 public:
  void SetUp() override { ombrel::media::setLocalTimeZone("Europe/Berlin"); }
};

const auto* const kChatsZone = ::testing::AddGlobalTestEnvironment(new ChatsBerlinZone);

}  // namespace
