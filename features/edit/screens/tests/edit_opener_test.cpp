// Opening the editor: one at a time, only still images, and never on an edit of a newer version.
#include <gtest/gtest.h>

#include "features/edit/screens/edit_opener.h"
#include "features/edit/screens/tests/edit_fakes.h"

namespace ombrel::edit::opener_test {

using screen_fakes::Gate;

// What `openEditor` needs, with only the details lookup held at a gate, so a test can act while an
// opening is under way. Pushed pages and toasts are just recorded.
struct Opening {
  Gate<std::optional<sync::db::FileDetails>> details;
  std::vector<EditArgs> pushed;
  std::vector<std::string> toasts;

  EditOpenServices services() {
    EditOpenServices s;
    s.details = [this](std::string) { return details.wait(); };
    s.push = [this](EditArgs args) { pushed.push_back(std::move(args)); };
    s.toast = [this](const std::string& m, bool) { toasts.push_back(m); };
    return s;
  }
};

// Details the opener accepts. The refused cases below that have details each change one field of
// it, so a refusal can only come from that field.
sync::db::FileDetails photo() {
  sync::db::FileDetails d;
  d.mime = "image/jpeg";
  d.metaWritable = true;
  return d;
}

TEST(EditOpening, PressingEditTwiceOpensOneEditor) {
  Opening o;
  auto first = openEditor(o.services(), "f1");
  // Pressed while the first lookup is still unanswered, so it must end without asking for details.
  // The services are built anew for each call, so the guard cannot depend on sharing one services
  // object.
  auto second = openEditor(o.services(), "f1");
  EXPECT_EQ(o.details.started(), 1);
  o.details.release(photo());
  ASSERT_TRUE(testing::spinUntil([&] { return !o.pushed.empty(); }));
  EXPECT_EQ(o.pushed.size(), 1u);
  EXPECT_EQ(o.pushed[0].fileId, "f1");
  auto again = openEditor(o.services(), "f2");
  EXPECT_EQ(o.details.started(), 2) << "the flag clears once the page is pushed";
  o.details.release(photo());
  ASSERT_TRUE(testing::spinUntil([&] { return o.pushed.size() == 2; }));
}

TEST(EditOpening, OnlyStillImagesOfThisVersionOpen) {
  struct Case {
    const char* name;
    std::optional<sync::db::FileDetails> details;
    bool toast;
  };
  auto pending = photo(), video = photo(), moving = photo(), pdf = photo(), newer = photo();
  pending.pending = true;
  video.mime = "video/mp4";
  moving.durationMs = 1200;
  pdf.mime = "application/pdf";
  newer.editFromNewerVersion = true;
  for (const Case& c :
       {Case{"missing", std::nullopt, false}, Case{"pending", pending, false}, Case{"video", video, false},
        Case{"moving", moving, false}, Case{"pdf", pdf, false}, Case{"newer", newer, true}}) {
    SCOPED_TRACE(c.name);
    Opening o;
    auto task = openEditor(o.services(), "f1");
    // For "missing" this passes an empty optional as the gate's value: the lookup succeeds and
    // finds no file, rather than throwing.
    o.details.release(c.details);
    // No page is pushed here to wait for, so the end of the task itself shows that the opener has
    // decided.
    ASSERT_TRUE(testing::spinUntil([&] { return task.isReady(); }));
    EXPECT_TRUE(o.pushed.empty());
    EXPECT_EQ(
        o.toasts,
        c.toast
            ? std::vector<std::string>{"A newer app version edited this photo. Update the app to change it."}
            : std::vector<std::string>{});
  }
}

}  // namespace ombrel::edit::opener_test
