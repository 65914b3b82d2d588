/*
 * Tests the list of mounted cards against a simulated host at the other end of the channel. A
 * "changed" call from the host makes the notifier ask for the volumes again; the test picks the
 * moment and order of the answers, and the notifier updates its list and has the import controller
 * announce new cards. Answers arrive asynchronously, so each step spins the event loop until the
 * expected call or change is seen.
 */
#include "features/camera/cable/card_volumes.h"

#include <qcoro/qcorotask.h>

#include <deque>

#include <gtest/gtest.h>

#include "testing/src/spin_until.h"

namespace ombrel::camera::card_volumes_test {

ChannelValue volumeMap(std::string path, std::string name, std::string uuid) {
  return ChannelMap{{"path", std::move(path)}, {"name", std::move(name)}, {"uuid", std::move(uuid)}};
}

// The host's end of the cards channel: it keeps each "volumes" call to answer when the test says.
struct CardsHost {
  // Declared before the channel end that is constructed from it, so it also outlives that end.
  ChannelRegistry registry;
  MethodChannel end{registry, channelName("cards"), ChannelSide::Host};
  // Answered entries stay in place, so an index is the number of the call since the start: 0 for
  // the first, 1 for the second.
  std::deque<ChannelResult> pending;
  std::vector<MethodCall> calls;
  CardsHost() {
    end.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      calls.push_back(call);
      pending.push_back(result);
    });
  }
  void answer(size_t index, ChannelValue value) { pending.at(index).success(std::move(value)); }
};

// Coroutine parameters live in the frame; a lambda's captures would not outlive the lambda.
QCoro::Task<> markDone(QCoro::Task<> work, bool& done) {
  co_await std::move(work);
  done = true;
}

// The outer optional tells whether the call has returned at all, the inner one whether a folder
// was chosen. Both references must stay valid until then.
QCoro::Task<> keepGrant(CardChannel& channel, std::optional<std::optional<std::string>>& chosen) {
  chosen = co_await channel.grant("/media/card/DCIM", "EOS");
}

struct ImportRig {
  std::vector<CardToast> toasts;
  bool unlocked = true;
  // Just the two services that announcing a card needs are filled in. The lambdas read the fields
  // above through the rig's address, so unlocked can be switched in the middle of a test.
  CardImportController controller{[this] {
    CardImportServices s;
    s.toast = [this](CardToast toast) { toasts.push_back(std::move(toast)); };
    s.unlocked = [this] { return unlocked; };
    return s;
  }()};
};

TEST(CardVolumesAnswer, SkipsEntriesWithoutAPathAndFillsNamesAndKeys) {
  // Only a text path makes an entry usable, so the map without a path, the one with a number as
  // path and the plain string are dropped. A name of 7 is ignored and "NO NAME" is taken from the
  // path.
  const ChannelValue answer = ChannelList{
      volumeMap("/media/me/EOS_DIGITAL", "EOS_DIGITAL", "12-34"),
      ChannelMap{{"path", "/media/me/NO NAME"}, {"name", 7}},
      ChannelMap{{"name", "no path"}},
      ChannelMap{{"path", 3}},
      "not a map",
      ChannelMap{{"path", "/run/media/me/card"}, {"uuid", ""}},
  };
  EXPECT_EQ(cardVolumesFromAnswer(answer),
            (std::vector<CardVolume>{{"/media/me/EOS_DIGITAL", "EOS_DIGITAL", "12-34"},
                                     {"/media/me/NO NAME", "NO NAME", "name:NO NAME"},
                                     {"/run/media/me/card", "card", "name:card"}}));
  EXPECT_TRUE(cardVolumesFromAnswer(ChannelMap{}).empty());
  EXPECT_TRUE(cardVolumesFromAnswer({}).empty());
}

TEST(CardVolumes, TheNewestRefreshWinsWhenAnswersComeOutOfOrder) {
  CardsHost host;
  ImportRig import;
  CardVolumesNotifier notifier(host.registry, &import.controller);
  bool firstDone = false;
  bool secondDone = false;
  // The first refresh stands for a mount, the second for a change that follows it.
  auto first = markDone(notifier.refresh(true), firstDone);
  auto second = markDone(notifier.refresh(false), secondDone);
  // Both calls must have reached the host before either is answered, or the answers could not be
  // swapped.
  ASSERT_TRUE(testing::spinUntil([&] { return host.pending.size() == 2; }));
  host.answer(1, ChannelList{});
  ASSERT_TRUE(testing::spinUntil([&] { return secondDone; }));
  // The older refresh answers last and still lists the card. Accepting it would bring back a card
  // that is already gone and announce it.
  host.answer(0, ChannelList{volumeMap("/media/card", "card", "u-1")});
  ASSERT_TRUE(testing::spinUntil([&] { return firstDone; }));
  EXPECT_TRUE(notifier.volumes().empty()) << "the card was taken out again";
  EXPECT_TRUE(import.toasts.empty());
}

TEST(CardVolumes, AMountAnnouncesTheNewCardAndARenameDoesNot) {
  CardsHost host;
  ImportRig import;
  CardVolumesNotifier notifier(host.registry, &import.controller);
  int changes = 0;
  QObject::connect(&notifier, &CardVolumesNotifier::volumesChanged, [&] { ++changes; });
  // Starts the first refresh, whose answer becomes the baseline: later mounts are compared with it
  // to find the card that is new.
  notifier.build();
  ASSERT_TRUE(testing::spinUntil([&] { return host.pending.size() == 1; }));
  host.answer(0, ChannelList{volumeMap("/media/old", "old", "u-0")});
  ASSERT_TRUE(testing::spinUntil([&] { return changes == 1; }));
  EXPECT_TRUE(import.toasts.empty()) << "cards there at the build are listed without a toast";

  const auto sendChanged = [&](ChannelValue arguments) {
    host.end.invokeMethod("changed", std::move(arguments));
  };
  sendChanged(ChannelMap{{"mounted", true}});
  ASSERT_TRUE(testing::spinUntil([&] { return host.pending.size() == 2; }));
  host.answer(1, ChannelList{volumeMap("/media/old", "old", "u-0"), volumeMap("/media/EOS", "EOS", "u-1")});
  ASSERT_TRUE(testing::spinUntil([&] { return changes == 2; }));
  ASSERT_EQ(import.toasts.size(), 1u);
  EXPECT_EQ(import.toasts[0].text, "EOS is connected.");

  sendChanged("not a map");  // counts as an unmount or a rename
  ASSERT_TRUE(testing::spinUntil([&] { return host.pending.size() == 3; }));
  // The uuid "u-1" stays while name and path change, so this is the same card under a new name and
  // gets no second toast.
  host.answer(2, ChannelList{volumeMap("/media/old", "old", "u-0"), volumeMap("/media/Trip", "Trip", "u-1")});
  ASSERT_TRUE(testing::spinUntil([&] { return changes == 3; }));
  EXPECT_EQ(notifier.volumes().at(1).name, "Trip");
  EXPECT_EQ(import.toasts.size(), 1u);

  import.unlocked = false;
  sendChanged(ChannelMap{{"mounted", true}});
  ASSERT_TRUE(testing::spinUntil([&] { return host.pending.size() == 4; }));
  // A new card on a real mount: the list still changes, so the missing toast is due to the lock
  // alone.
  host.answer(3, ChannelList{volumeMap("/media/x", "x", "u-2")});
  ASSERT_TRUE(testing::spinUntil([&] { return changes == 4; }));
  EXPECT_EQ(import.toasts.size(), 1u) << "nothing is announced while the library is locked";
}

// The host reports a mount, then at once another change (a rename of a volume, an unmount elsewhere,
// the same table read showing both). The second refresh overtakes the first whichever answers first;
// the card that came in is announced all the same, once.
TEST(CardVolumes, AMountOvertakenByAnotherChangeIsStillAnnounced) {
  for (const bool inOrder : {true, false}) {
    CardsHost host;
    ImportRig import;
    CardVolumesNotifier notifier(host.registry, &import.controller);
    notifier.build();
    ASSERT_TRUE(testing::spinUntil([&] { return host.pending.size() == 1; }));
    host.answer(0, ChannelList{volumeMap("/media/old", "old", "u-0")});
    ASSERT_TRUE(testing::spinUntil([&] { return notifier.volumes().size() == 1; }));

    host.end.invokeMethod("changed", ChannelMap{{"mounted", true}});
    host.end.invokeMethod("changed", ChannelMap{{"mounted", false}});
    // Index 0 is the answered build, 1 the refresh for the mount and 2 the one for the other
    // change.
    ASSERT_TRUE(testing::spinUntil([&] { return host.pending.size() == 3; }));
    const ChannelValue both =
        ChannelList{volumeMap("/media/old", "old", "u-0"), volumeMap("/media/EOS", "EOS", "u-1")};
    // Both answers carry the same list. In order, the mount's answer comes first but is already
    // outdated; out of order, the newer refresh, itself not a mount, publishes the card. Either
    // way exactly one toast must result.
    host.answer(inOrder ? 1 : 2, both);
    host.answer(inOrder ? 2 : 1, both);
    ASSERT_TRUE(testing::spinUntil([&] { return notifier.volumes().size() == 2; })) << inOrder;
    ASSERT_EQ(import.toasts.size(), 1u) << (inOrder ? "answered in order" : "answered out of order");
    EXPECT_EQ(import.toasts[0].text, "EOS is connected.");

    bool againDone = false;
    // A further refresh with the same list checks that the pending announcement was used up and
    // does not fire again.
    auto again = markDone(notifier.refresh(false), againDone);
    ASSERT_TRUE(testing::spinUntil([&] { return host.pending.size() == 4; }));
    host.answer(3, both);
    ASSERT_TRUE(testing::spinUntil([&] { return againDone; }));
    EXPECT_EQ(import.toasts.size(), 1u) << "an announcement is made once";
  }
}

TEST(CardVolumes, AHostWithoutTheChannelOrWithAnErrorListsNothing) {
  ChannelRegistry registry;
  CardChannel channel(registry);
  // No host end is registered yet, so both calls find nobody to answer and must end with an empty
  // result instead of hanging or throwing.
  EXPECT_TRUE(QCoro::waitFor(channel.volumes()).empty());
  EXPECT_EQ(QCoro::waitFor(channel.grant("/media/card/DCIM", "card")), std::nullopt);
  MethodChannel host(registry, channelName("cards"), ChannelSide::Host);
  // With a host present that reports an error, the list is just as empty.
  host.setCallHandler([](const MethodCall&, const ChannelResult& result) { result.error("boom"); });
  EXPECT_TRUE(QCoro::waitFor(channel.volumes()).empty());
}

TEST(CardChannelGrant, AsksWithTheCardsNameAndGivesTheChosenFolder) {
  CardsHost host;
  CardChannel channel(host.registry);
  std::optional<std::optional<std::string>> chosen;
  // The task is kept in a variable while the host's answer is pending, and its result goes into
  // chosen.
  auto asking = keepGrant(channel, chosen);
  ASSERT_TRUE(testing::spinUntil([&] { return host.pending.size() == 1; }));
  EXPECT_EQ(host.calls[0].method, "grant");
  EXPECT_EQ(host.calls[0].arguments,
            ChannelValue(ChannelMap{
                {"path", "/media/card/DCIM"},
                {"prompt", "Allow"},
                {"message",
                 "Ombrel reads the photos and videos in the DCIM folder of EOS. Nothing on it changes."}}));
  // The host answers with the bare path as text. It is the card's root, not the DCIM folder asked
  // for, and is handed on unchanged; this call does not judge the choice.
  host.answer(0, "/media/card");
  ASSERT_TRUE(testing::spinUntil([&] { return chosen.has_value(); }));
  EXPECT_EQ(*chosen, "/media/card");
}

}  // namespace ombrel::camera::card_volumes_test
