/*
 * Runs the removal flow against a four-row queue with recording callbacks for removing, asking and
 * telling. Rows 1 and 2 (waiting and failed) may go, while rows 3 and 4 are uploading and must
 * stay. The tests compare the exact wording, the row ids handed over and the returned count, and
 * check that the callbacks not due in a case stay silent.
 */
#include "features/library/pending/queue_pending_actions.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

PendingItem item(int64_t rowId, const std::string& fileId, PendingPhase phase) {
  TimelineEntry entry;
  entry.id = fileId;
  entry.pending = true;
  return PendingItem{rowId, entry, "c", phase};
}

// The callbacks write into this object, so it must not be moved or copied after it is built. Set
// answer before calling remove, as it is read when the question is asked.
struct Queue {
  PendingIndexPtr index = std::make_shared<const PendingIndex>(std::vector<PendingItem>{
      item(1, "a", PendingPhase::waiting), item(2, "b", PendingPhase::failed),
      item(3, "up1", PendingPhase::uploading), item(4, "up2", PendingPhase::uploading)});
  bool answer = true;
  std::vector<QueueRemovalQuestion> asked;
  std::vector<std::vector<int64_t>> removed;
  std::vector<std::string> told;
  QueuePendingActions actions{[this] { return index; },
                              [this](std::vector<int64_t> rows) -> QCoro::Task<int> {
                                removed.push_back(rows);
                                // Reports every row as removed, so the returned count equals the
                                // number of rows handed over.
                                co_return static_cast<int>(rows.size());
                              },
                              [this](QObject*, QueueRemovalQuestion question) -> QCoro::Task<bool> {
                                asked.push_back(question);
                                co_return answer;
                              },
                              [this](const std::string& note) { told.push_back(note); }};
  int remove(std::vector<std::string> ids) {
    // Blocks until the coroutine ends, so the recorded lists are complete when this returns.
    return QCoro::waitFor(actions.removeFromQueue(nullptr, std::move(ids)));
  }
};

// Adjacent literals join into one string, so the line splits here do not matter, only the spaces
// inside the quotes.
const std::string kKeepText =
    "They are not uploaded and stay where they are on this device. Nothing in the library changes. The next "
    "scan "
    "of their folder or album queues them again.";

TEST(QueuePendingActions, AsksThenRemovesTheRowsThatAreNotUploading) {
  struct Case {
    std::vector<std::string> ids;
    std::string title;
    std::string text;
    std::vector<int64_t> rows;
  };
  // Rows are expected in the order the ids were given. In the second case "b", "a", "a", "gone"
  // gives rows 2 and 1: the repeated "a" counts once and the unknown id adds nothing, so the title
  // says 2 files.
  const std::vector<Case> cases = {
      {{"a"}, "Remove this file from the upload queue?", kKeepText, {1}},
      {{"b", "a", "a", "gone"}, "Remove 2 files from the upload queue?", kKeepText, {2, 1}},
      {{"a", "up1"},
       "Remove this file from the upload queue?",
       kKeepText + "\n\n1 file is uploading right now and will finish.",
       {1}},
      {{"a", "b", "up1", "up2"},
       "Remove 2 files from the upload queue?",
       kKeepText + "\n\n2 files are uploading right now and will finish.",
       {1, 2}},
  };
  for (const auto& one : cases) {
    // A fresh queue for each case keeps the recorded questions and rows from adding up.
    Queue queue;
    EXPECT_EQ(queue.remove(one.ids), static_cast<int>(one.rows.size()));
    // Stops the test here if no question was recorded, since the next lines index the first one.
    ASSERT_EQ(queue.asked.size(), 1u);
    EXPECT_EQ(queue.asked[0].title, one.title);
    EXPECT_EQ(queue.asked[0].text, one.text);
    EXPECT_EQ(queue.asked[0].confirmLabel, "Remove from queue");
    EXPECT_EQ(queue.asked[0].cancelLabel, "Keep");
    EXPECT_EQ(queue.removed, std::vector<std::vector<int64_t>>{one.rows});
    // With something to remove, the uploading note is part of the question and is not told
    // separately.
    EXPECT_TRUE(queue.told.empty());
  }
}

TEST(QueuePendingActions, KeepRemovesNothingAndOnlyUploadingFilesAreExplained) {
  Queue kept;
  kept.answer = false;
  EXPECT_EQ(kept.remove({"a", "b"}), 0);
  EXPECT_TRUE(kept.removed.empty());

  Queue busy;
  // Nothing can be removed, so the note is told directly and no question is asked.
  EXPECT_EQ(busy.remove({"up1", "up2"}), 0);
  EXPECT_TRUE(busy.asked.empty());
  EXPECT_EQ(busy.told, std::vector<std::string>{"2 files are uploading right now and will finish."});

  Queue unknown;
  // Ids that are not queued, the empty one included, end the call without a question or a note.
  EXPECT_EQ(unknown.remove({"nothing", ""}), 0);
  EXPECT_TRUE(unknown.asked.empty());
  EXPECT_TRUE(unknown.told.empty());
}

}  // namespace
}  // namespace ombrel
