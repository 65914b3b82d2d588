/*
 * Drives the folder-watch channel from the app's side: it starts and stops streams by id and
 * receives their changes as "changed" calls. Host and app share one registry, so requests, replies
 * and events pass through it in both directions. Real files in a temporary folder set off the
 * events.
 */
#include "host/folder_watch_channel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/tests/channel_call.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using testing::callHost;
using testing::spinUntil;

TEST(FolderWatchChannel, StartsAndStopsStreamsAndSendsTheirChanges) {
  testing::TempDir temp;
  fs::create_directories(temp / "sub");
  ChannelRegistry registry;
  FolderWatchChannel host(registry, std::chrono::milliseconds(50));
  MethodChannel app(registry, channelName("folder_watch"), ChannelSide::App);
  std::vector<ChannelValue> events;
  // Stands in for the app: keeps the arguments of each "changed" call and answers it, whatever the
  // method.
  app.setCallHandler([&](const MethodCall& call, const ChannelResult& result) {
    if (call.method == "changed") events.push_back(call.arguments);
    result.success();
  });

  auto start = ChannelMap{{"id", "w"}, {"path", temp.path().string()}};
  EXPECT_EQ(callHost(registry, "folder_watch", "start", start), ChannelReply::success(true));
  EXPECT_EQ(callHost(registry, "folder_watch", "start", start), ChannelReply::success(true));
  std::ofstream(temp / "a.jpg") << "x";
  ASSERT_TRUE(spinUntil([&] { return !events.empty(); }));
  std::ofstream(temp / "sub" / "b.jpg") << "x";
  // Comparing last with first makes sure the second event is about another folder, not "." sent
  // again.
  ASSERT_TRUE(spinUntil([&] { return events.size() >= 2 && events.back() != events.front(); }));
  // One stream under the id: the first file was reported once.
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(events.front(), ChannelValue(ChannelMap{{"id", "w"},
                                                    {"dirs", ChannelList{"."}},
                                                    {"trees", ChannelList{}},
                                                    {"whole", false},
                                                    {"rootChanged", false}}));

  // Stopping an id that no longer runs still answers true.
  EXPECT_EQ(callHost(registry, "folder_watch", "stop", ChannelMap{{"id", "w"}}), ChannelReply::success(true));
  EXPECT_EQ(callHost(registry, "folder_watch", "stop", ChannelMap{{"id", "w"}}), ChannelReply::success(true));
  // With a valid id, a missing path or a folder that is not there answers false.
  EXPECT_EQ(callHost(registry, "folder_watch", "start", ChannelMap{{"id", "w"}}),
            ChannelReply::success(false));
  EXPECT_EQ(callHost(registry, "folder_watch", "start",
                     ChannelMap{{"id", "w"}, {"path", (temp / "missing").string()}}),
            ChannelReply::success(false));
  // Without a string id the call is treated as unknown: no id, the number 3 and arguments that are
  // no map all give notImplemented, as does the unknown method "pause".
  EXPECT_EQ(callHost(registry, "folder_watch", "start", ChannelMap{{"path", temp.path().string()}}),
            ChannelReply::notImplemented());
  EXPECT_EQ(callHost(registry, "folder_watch", "stop", ChannelMap{{"id", 3}}),
            ChannelReply::notImplemented());
  EXPECT_EQ(callHost(registry, "folder_watch", "start", "not a map"), ChannelReply::notImplemented());
  EXPECT_EQ(callHost(registry, "folder_watch", "pause", ChannelMap{{"id", "w"}}),
            ChannelReply::notImplemented());
}

}  // namespace
}  // namespace ombrel
