#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/tests/index_fixtures.h"
#include "testing/src/temp_dir.h"

namespace ombrel::sync::db::fixtures {

// A keyed index in a fresh folder.
struct TestIndex {
  TestIndex() = default;
  // Opens a copy of `made`, an index under the test key that was built and closed before: tests that
  // make many indexes skip building the schema each time.
  explicit TestIndex(const std::filesystem::path& made) : db(openCopyOf(made)) {}

  testing::TempDir dir;
  std::unique_ptr<LibraryDb> db =
      std::make_unique<LibraryDb>((dir / "ombrel.enc.sqlite").string(), indexOpenHook(testKey()));
  LibraryDb& operator*() { return *db; }
  LibraryDb* operator->() { return db.get(); }
  void exec(const std::string& sql, const std::vector<DbValue>& args = {}) {
    db->call([&](DbContext& context) { context.execute(sql, args); });
  }
  // Barrier: every stream delivery caused by earlier work has happened.
  void drain() {
    db->call([](DbContext&) {});
  }

 private:
  std::unique_ptr<LibraryDb> openCopyOf(const std::filesystem::path& made) {
    auto path = dir / "ombrel.enc.sqlite";
    std::filesystem::copy_file(made, path);
    return std::make_unique<LibraryDb>(path.string(), indexOpenHook(testKey()));
  }
};

// Collects what a stream delivers on the database thread.
template <class T>
struct Emissions {
  std::mutex mutex;
  std::vector<T> values;
  std::function<void(const T&)> sink() {
    return [this](const T& value) {
      std::lock_guard lock(mutex);
      values.push_back(value);
    };
  }
  std::vector<T> all() {
    std::lock_guard lock(mutex);
    return values;
  }
  T last() {
    std::lock_guard lock(mutex);
    return values.back();
  }
};

// A live, confirmed files row with metadata; the extra SQL assignments follow the insert.
inline void addFile(TestIndex& index, const std::string& id, const std::string& assignments = "") {
  index.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h1', '{}', 'image', "
      "1000)",
      {DbValue(id)});
  if (!assignments.empty()) index.exec("UPDATE files SET " + assignments + " WHERE id = ?", {DbValue(id)});
}

}  // namespace ombrel::sync::db::fixtures
