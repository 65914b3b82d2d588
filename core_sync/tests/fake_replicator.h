#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "core_sync/src/op_writer.h"
#include "core_sync/src/replicator.h"

namespace ombrel::sync::fakes {

// Stands in for the replicator: applies the file kinds the tests look at to the files rows, records every
// op and raises newestAppliedHlc, in a nested transaction. `failOn` makes applying that kind fail.
class FakeReplicator : public Replicator {
 public:
  void applyOne(db::DbContext& context, const OpPtr& op) override { applyAll(context, {op}); }

  void applyAll(db::DbContext& context, const std::vector<OpPtr>& ops) override {
    context.transaction([&] {
      for (const auto& op : ops) {
        applyFile(context, *op);
        if (op->kind() == failOn) throw std::runtime_error("apply failed");
        context.execute(
            "INSERT INTO kv (key, value) VALUES ('newestAppliedHlc', ?) ON CONFLICT (key) DO UPDATE SET "
            "value = "
            "excluded.value",
            {db::DbValue(op->hlc.toString())});
      }
    });
    applied.insert(applied.end(), ops.begin(), ops.end());
  }

  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& op : applied)
      out.push_back(op->kind() + ":" + op->payload().value("fileId", ""));
    return out;
  }

  std::vector<OpPtr> applied;
  std::string failOn;

 private:
  static void applyFile(db::DbContext& context, const Op& op) {
    auto file = op.payload().value("fileId", "");
    if (op.kind() == "fileTrashed")
      context.execute("UPDATE files SET trashed_ms = ? WHERE id = ?",
                      {db::DbValue(op.hlc.wallMs()), db::DbValue(file)});
    else if (op.kind() == "fileRestored")
      context.execute("UPDATE files SET trashed_ms = NULL WHERE id = ?", {db::DbValue(file)});
    else if (const auto* update = dynamic_cast<const FilePrivateUpdated*>(&op)) {
      if (update->favorite)
        context.execute("UPDATE files SET favorite = ? WHERE id = ?",
                        {db::DbValue(int64_t{*update->favorite}), db::DbValue(file)});
    }
  }
};

// A real op writer over an index, with the stand-in replicator and a clock that starts at a fixed time.
struct WriterRig {
  explicit WriterRig(db::LibraryDb& db, Clock& deviceClock = SystemClock::instance())
      : writer(db, replicator, clock, "dev", deviceClock) {}
  int64_t nowMs = 1'700'000'000'000;
  FakeReplicator replicator;
  HlcClock clock{"dev", [this] { return nowMs; }};
  OpWriter writer;
};

}  // namespace ombrel::sync::fakes
