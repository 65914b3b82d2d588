// The contribution rows among the activity sections, from the link records, what waits and what is
// still marked new.

#include "features/links/screens/contrib_activity_model.h"

#include <gtest/gtest.h>

#include "features/links/state/link_texts.h"

namespace ombrel::contrib_activity_model_test {

// A record counts as live by default; passing false makes it withdrawn, which the rows treat as a
// link that ended.
links::LinkRecord linkNamed(const std::string& id, const std::string& title, bool live = true) {
  links::LinkRecord record;
  record.config.id = id;
  record.config.title = title;
  if (!live) record.state = links::LinkState::withdrawn;
  return record;
}

// Flattens each row to "key | title | subtitle", so one comparison covers the rows, their texts
// and their order.
QStringList linesOf(const ContribActivityModel& model) {
  QStringList out;
  for (const auto& row : model.rows()) {
    auto map = row.toMap();
    out << map.value("key").toString() + " | " + map.value("title").toString() + " | " +
               map.value("subtitle").toString();
  }
  return out;
}

// Two files on the live link give one "2 photos" row, and both filled batches give a row each. The
// ended link's new file and the empty batch give none.
TEST(ContribActivityModel, LiveLinksNewFilesThenEveryBatchThatWaits) {
  std::vector<std::string> opened;
  // The first handler gets the whole record and the second just the id. Both write to one list, so
  // the order of calls is checked as well.
  ContribActivityModel model(
      {.openUnreviewed =
           [&](const links::LinkRecord& record) { opened.push_back("new " + record.config.id); },
       .openReview = [&](const std::string& linkId) { opened.push_back("wait " + linkId); }});
  EXPECT_FALSE(model.shown());
  ContribBatch fromAnn{"ended", {ContribItem{.linkId = "ended", .from = "Ann"}}};
  ContribBatch nameless{"live",
                        {ContribItem{.linkId = "live"}, ContribItem{.linkId = "live", .kind = "video"}}};
  // The batch of the ended link must still be listed, as its files wait whether or not the link
  // lives.
  model.setPending({{"ended", fromAnn}, {"live", nameless}, {"empty", ContribBatch{"empty", {}}}});
  model.setUnreviewed({{"ended", {"f9"}}, {"live", {"f2", "f1"}}});
  EXPECT_TRUE(model.shown());
  // Before the link records are in, only nothing can be said of which links ended.
  EXPECT_TRUE(model.rows().isEmpty());

  // The records come last on purpose: shown() is already true without them, while the rows stay
  // empty until now.
  model.setLinks(std::make_shared<const std::vector<links::LinkRecord>>(
      std::vector<links::LinkRecord>{linkNamed("live", "Trip"), linkNamed("ended", "Old", false)}));
  EXPECT_EQ(
      linesOf(model),
      (QStringList{
          "new:live | 2 photos joined \"Trip\" without asking | Marked \"New from a link\" until you keep "
          "or remove them.",
          QString::fromStdString("wait:ended | " + contribBatchText(fromAnn) +
                                 " | Through a link that ended. They join nothing until you look at them."),
          QString::fromStdString("wait:live | " + contribBatchText(nameless) +
                                 " | Through \"Trip\". They join nothing until you look at them.")}));
  // Rows are opened by key, "new:" or "wait:" and the link id. The last two keys name rows that
  // are not listed, so they must call nothing.
  model.open("new:live");
  model.open("wait:ended");
  model.open("new:ended");
  model.open("wait:empty");
  EXPECT_EQ(opened, (std::vector<std::string>{"new live", "wait ended"}));

  model.setPending({});
  // An entry whose file list is empty counts as nothing new, so the section hides.
  model.setUnreviewed({{"live", {}}});
  EXPECT_FALSE(model.shown());
}

}  // namespace ombrel::contrib_activity_model_test
