// The file_trash client: the host's answers as the engine reads them, and moves through the real desktop
// Trash of a temporary home behind the real host channel.

#include "features/cleanup/device/local_trash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/tests/core_test_support.h"
#include "testing/src/desktop_trash.h"
#include "testing/src/temp_dir.h"

namespace ombrel::cleanup {
namespace trash_test {

namespace fs = std::filesystem;
using ombrel::testing::await;

// Each reply is read twice, as a file's and, with the flag set, as a folder's. The flag makes
// every move count as confirmed, so a reply with only moved set to true gives false for the file
// and true for the folder. Refusals read the same both ways.
TEST(LocalTrashReplies, RepliesReadAsTheirResults) {
  struct Case {
    const char* name;
    ChannelReply reply;
    TrashResult trash;
    TrashResult folder;
  };
  const auto map = [](ChannelMap m) { return ChannelReply::success(ChannelValue(std::move(m))); };
  // A refusal's code joins code and errno, so refused with 1 reads as "refused 1", and a reply
  // with no code reads as unknown. Moved has to be a boolean: the text "true" counts as a refusal,
  // not as a move.
  const std::vector<Case> cases{
      {"moved and seen", map({{"moved", true}, {"path", "/t/a.jpg"}, {"confirmed", true}}),
       Trashed{"/t/a.jpg", true}, Trashed{"/t/a.jpg", true}},
      {"moved, no path", map({{"moved", true}}), Trashed{std::nullopt, false}, Trashed{std::nullopt, true}},
      {"moved, not seen", map({{"moved", true}, {"path", "/t/a"}, {"confirmed", false}}),
       Trashed{"/t/a", false}, Trashed{"/t/a", true}},
      {"refused with errno", map({{"moved", false}, {"code", "refused"}, {"errno", int64_t{1}}}),
       TrashRefused{"refused 1"}, TrashRefused{"refused 1"}},
      {"refused bare", map({{"moved", false}}), TrashRefused{"unknown"}, TrashRefused{"unknown"}},
      {"moved as text", map({{"moved", "true"}}), TrashRefused{"unknown"}, TrashRefused{"unknown"}},
      {"no reply", ChannelReply::success(), TrashRefused{"no_reply"}, TrashRefused{"no_reply"}},
      {"a list", ChannelReply::success(ChannelList{}), TrashRefused{"unknown"}, TrashRefused{"unknown"}},
      {"platform error", ChannelReply::error("io", "x"), TrashRefused{"io"}, TrashRefused{"io"}},
      {"no plug-in", ChannelReply::notImplemented(), TrashRefused{"not_available"},
       TrashRefused{"not_available"}},
  };
  // The row's name goes into the failure message, since all rows share these two checks.
  for (const auto& c : cases) {
    EXPECT_EQ(trashResultOf(c.reply), c.trash) << c.name;
    EXPECT_EQ(trashResultOf(c.reply, true), c.folder) << c.name;
  }
  // The result is inverted against a move: none means the file is back, and a text is the refusal.
  EXPECT_EQ(putBackRefusalOf(map({{"moved", true}})), std::nullopt);
  EXPECT_EQ(putBackRefusalOf(ChannelReply::success()), "no_reply");
  EXPECT_EQ(putBackRefusalOf(map({{"moved", false}, {"code", "exists"}})), "exists");
}

// The host's end of the channel over the desktop's real Trash, answering as the host answers.
ChannelValue answerOf(const ombrel::testing::TrashAnswer& answer) {
  // Fields without a value are left out rather than sent as null, so the client meets the same
  // missing keys as in the table above.
  ChannelMap map{{"moved", answer.moved}};
  if (answer.code) map["code"] = *answer.code;
  if (answer.errorNumber) map["errno"] = int64_t{*answer.errorNumber};
  if (answer.path) map["path"] = *answer.path;
  if (answer.confirmed) map["confirmed"] = *answer.confirmed;
  return map;
}

// Members are built in the order they are declared: temp comes first because the paths derive from
// it, and registry comes before host and trash, which take it in their constructors. The handler
// is set in the constructor body, when desktop already exists.
class LocalTrashOverTheHost : public ::testing::Test {
 protected:
  LocalTrashOverTheHost() {
    host.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      // The arguments are dereferenced before the method is looked at, so every call that reaches
      // this handler must carry a map.
      const auto& args = *call.arguments.map();
      // A missing argument and one that is not text both become an empty string.
      auto text = [&args](const char* name) {
        auto it = args.find(name);
        return it != args.end() && it->second.text() ? *it->second.text() : std::string();
      };
      if (call.method == "canWrite")
        return result.success(ombrel::testing::DesktopTrash::canWrite(text("path")));
      if (call.method == "trash") return result.success(answerOf(desktop.trash(text("path"), text("root"))));
      if (call.method == "putBack")
        return result.success(answerOf(desktop.putBack(text("from"), text("path"), text("root"))));
      if (call.method == "trashEmptyFolder")
        return result.success(answerOf(desktop.trashEmptyFolder(text("path"), text("root"))));
      // Reached by any method not handled above, choose among them; the client reads this answer
      // as not_available.
      result.notImplemented();
    });
  }
  ombrel::testing::TempDir temp;
  fs::path root = temp / "Pictures";
  fs::path homeTrash = temp / "home/.local/share/Trash";
  ombrel::testing::DesktopTrash desktop{homeTrash.string()};
  ChannelRegistry registry;
  MethodChannel host{registry, channelName("file_trash"), ChannelSide::Host};
  NativeLocalTrash trash{registry};

  fs::path write(const std::string& name) {
    fs::create_directories(root);
    // The stream is a temporary that closes at the end of the statement, so the content is on disk
    // before the path is returned.
    std::ofstream(root / name) << "photo";
    return root / name;
  }
};

TEST_F(LocalTrashOverTheHost, AMoveGoesToTheHomeTrashAndComesBack) {
  const fs::path file = write("a.jpg");
  auto result = await(trash.trash(file.string(), root.string()));
  // A refusal gives null here, and the assertion below stops the test before the pointer is used.
  const auto* trashed = std::get_if<Trashed>(&result);
  ASSERT_TRUE(trashed);
  EXPECT_TRUE(trashed->confirmed);
  ASSERT_TRUE(trashed->path);
  EXPECT_TRUE(fs::exists(*trashed->path));
  EXPECT_EQ(fs::path(*trashed->path).parent_path(), homeTrash / "files");
  EXPECT_FALSE(fs::exists(file));
  // Putting back needs the path the Trash reported, not the original name alone, as the file may
  // be stored under another name there.
  EXPECT_EQ(await(trash.putBack(*trashed->path, file.string(), root.string())), std::nullopt);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(await(trash.canWrite(root.string())));
  EXPECT_FALSE(await(trash.canWrite((temp / "missing").string())));
}

TEST_F(LocalTrashOverTheHost, APathOutsideItsRootIsRefusedAndStays) {
  const fs::path file = write("a.jpg");
  fs::create_directories(temp / "Other");
  // The root given exists and only fails to contain the file, so a missing folder cannot be what
  // causes the refusal.
  auto result = await(trash.trash(file.string(), (temp / "Other").string()));
  ASSERT_TRUE(std::holds_alternative<TrashRefused>(result));
  // Only the presence of a code is checked, which leaves its wording to the host.
  EXPECT_FALSE(std::get<TrashRefused>(result).code.empty());
  EXPECT_TRUE(fs::exists(file));
  // An emptied folder goes as a whole.
  fs::create_directories(root / "empty");
  auto folder = await(trash.trashEmptyFolder((root / "empty").string(), root.string()));
  ASSERT_TRUE(std::holds_alternative<Trashed>(folder));
  EXPECT_TRUE(std::get<Trashed>(folder).confirmed);
  EXPECT_FALSE(fs::exists(root / "empty"));
}

// With no handler on the channel each call still completes, with a refusal, false, an empty list
// or a code according to its return type, and none throws.
TEST(LocalTrashWithoutHost, NothingAnsweringGivesTheNotAvailableResults) {
  ChannelRegistry registry;
  NativeLocalTrash trash{registry};
  EXPECT_EQ(await(trash.trash("/a/b.jpg", "/a")), TrashResult(TrashRefused{"not_available"}));
  EXPECT_FALSE(await(trash.canWrite("/a")));
  EXPECT_TRUE(await(trash.choose(std::nullopt)).empty());
  EXPECT_EQ(await(trash.putBack("/t", "/a/b.jpg", "/a")), "not_available");
  // `choose` without a prompt sends only the two flags.
  MethodChannel host{registry, channelName("file_trash"), ChannelSide::Host};
  std::vector<MethodCall> calls;
  host.setCallHandler([&calls](const MethodCall& call, const ChannelResult& result) {
    calls.push_back(call);
    // The integer is there to be dropped: of the two entries only the text comes back from choose.
    result.success(ChannelList{ChannelValue("/a/b.jpg"), ChannelValue(int64_t{3})});
  });
  EXPECT_EQ(await(trash.choose(std::nullopt)), (std::vector<std::string>{"/a/b.jpg"}));
  ASSERT_EQ(calls.size(), 1u);
  // The whole map is compared, so an extra key, such as an empty prompt, would fail the test.
  EXPECT_EQ(calls[0].arguments, ChannelValue(ChannelMap{{"inDownloads", false}, {"multiple", true}}));
}

}  // namespace trash_test
}  // namespace ombrel::cleanup
