#include "features/chats/watch/chat_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/src/temp_dir.h"

namespace ombrel::chats::live_watch_test {
namespace {

namespace fs = std::filesystem;

struct WatchRig {
  testing::TempDir dir;
  std::vector<FoundChatExport> found;
  std::vector<std::string> toasts;
  std::vector<std::function<void()>> actions;
  std::vector<std::string> opened;
  int pages = 0, fills = 0;
  ChatWatchParts parts() {
    ChatWatchParts p;
    p.markFile = (dir / "chats_seen").string();
    p.find = [this] { return found; };
    p.unlocked = [] { return true; };
    p.toast = [this](const std::string& text, std::function<void()> open) {
      toasts.push_back(text);
      actions.push_back(std::move(open));
    };
    p.openChatsPage = [this] { ++pages; };
    p.openReview = [this](const std::string& path, const std::string&) { opened.push_back(path); };
    p.fillCaptions = [this] { return ++fills; };
    return p;
  }
};

TEST(ChatWatchLive, SilentUntilTheChatsPageWasOpenedOnce) {
  WatchRig rig;
  rig.found = {{"/d/a.zip", ChatApp::whatsapp, "Family", 100}, {"/d/b", ChatApp::telegram, "Trip", 200}};
  ChatWatch watch(rig.parts());
  QCoro::waitFor(watch.start());
  QCoro::waitFor(watch.check());
  EXPECT_FALSE(watch.on());
  EXPECT_TRUE(rig.toasts.empty());
  // The page sees what is there already; an export saved while it is open is not announced either.
  QCoro::waitFor(watch.screenOpened());
  EXPECT_TRUE(watch.on());
  rig.found.push_back({"/d/c.zip", ChatApp::whatsapp, "Book Club", 300});
  QCoro::waitFor(watch.check());
  EXPECT_TRUE(rig.toasts.empty());
  EXPECT_EQ(watch.seen(), 300);
  watch.screenClosed();
  rig.found.push_back({"/d/d.zip", ChatApp::whatsapp, "Picnic", 400});
  QCoro::waitFor(watch.check());
  ASSERT_EQ(rig.toasts, std::vector<std::string>{"A WhatsApp chat is in Downloads: Picnic."});
  rig.actions.back()();
  EXPECT_EQ(rig.opened, std::vector<std::string>{"/d/d.zip"});
  QCoro::waitFor(watch.check());
  EXPECT_EQ(rig.toasts.size(), 1u) << "an export is announced once";
  std::ifstream mark(rig.dir / "chats_seen");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mark), {}), "400");
  EXPECT_GT(rig.fills, 0);
}

TEST(ChatWatchLive, AMarkThatIsNoNumberAnnouncesEverything) {
  WatchRig rig;
  std::ofstream(rig.dir / "chats_seen") << "garbage";
  rig.found = {{"/d/a.zip", ChatApp::whatsapp, "Family", 100}, {"/d/b", ChatApp::telegram, "Trip", 200}};
  ChatWatch watch(rig.parts());
  QCoro::waitFor(watch.start());
  EXPECT_TRUE(watch.on());
  ASSERT_EQ(rig.toasts, std::vector<std::string>{"2 chat exports are in Downloads."});
  rig.actions.back()();
  EXPECT_EQ(rig.pages, 1);
}

TEST(ChatWatchLive, CaptionsFollowADrainedQueue) {
  WatchRig rig;
  std::ofstream(rig.dir / "chats_seen") << "0";
  ChatWatch watch(rig.parts());
  QCoro::waitFor(watch.start());
  const int before = rig.fills;
  QCoro::waitFor(watch.pendingChanged(3, 1));
  QCoro::waitFor(watch.pendingChanged(0, 0));
  EXPECT_EQ(rig.fills, before);
  QCoro::waitFor(watch.pendingChanged(1, 0));
  EXPECT_EQ(rig.fills, before + 1);
}

}  // namespace
}  // namespace ombrel::chats::live_watch_test
