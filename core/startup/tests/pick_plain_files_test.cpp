// The host's chooser for several files: what it is asked, inside the hold, and which answers count.
#include "core/startup/pick_plain_files.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "core/channel/channel_registry.h"
#include "core/startup/foreground_hold.h"

namespace ombrel {
namespace {

TEST(PickPlainFiles, AsksForAnyFileInsideTheHoldAndKeepsOnlyLocalPaths) {
  // Both ends of one channel name share this registry: the test answers as the host, and the
  // function under test gets the app side.
  ChannelRegistry registry;
  MethodChannel host{registry, channelName("file_trash"), ChannelSide::Host};
  auto files = std::make_shared<MethodChannel>(registry, channelName("file_trash"), ChannelSide::App);
  std::vector<MethodCall> calls;
  // The hold's count never goes below zero, so -1 shows that the handler has not run.
  int heldDuring = -1;
  // Two of the five entries are absolute paths. The relative path, the empty string and the
  // integer must be dropped, and the order of the other two kept.
  ChannelReply answer = ChannelReply::success(ChannelList{
      ChannelValue(std::string("/home/a/report.pdf")), ChannelValue(std::string("relative.pdf")),
      ChannelValue(std::string()), ChannelValue(int64_t{3}), ChannelValue(std::string("/home/a/notes.txt"))});
  // `answer` is captured by reference, so assigning to it later changes what the host replies.
  host.setCallHandler([&](const MethodCall& call, const ChannelResult& result) {
    calls.push_back(call);
    heldDuring = ForegroundHold::instance().count();
    result.reply(answer);
  });
  EXPECT_EQ(QCoro::waitFor(pickPlainFiles(files, {"Add files", {}, {}})),
            (std::vector<std::string>{"/home/a/report.pdf", "/home/a/notes.txt"}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "chooseFiles");
  // No filter: the chooser offers every file.
  EXPECT_EQ(
      calls[0].arguments,
      ChannelValue(ChannelMap{{"title", "Add files"}, {"multiple", true}, {"patterns", ChannelList{}}}));
  EXPECT_EQ(heldDuring, 1);
  EXPECT_EQ(ForegroundHold::instance().count(), 0);

  // Both replies must end in an empty list, not in an exception.
  for (const auto& reply :
       {ChannelReply::error("unavailable", "no portal"), ChannelReply::notImplemented()}) {
    answer = reply;
    EXPECT_TRUE(QCoro::waitFor(pickPlainFiles(files, {"Add files", {}, {}})).empty());
  }
  // A null channel returns before the hold is raised.
  EXPECT_TRUE(QCoro::waitFor(pickPlainFiles(nullptr, {"Add files", {}, {}})).empty());
}

}  // namespace
}  // namespace ombrel
