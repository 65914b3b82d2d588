// An index file of any content: opening it (version check, creation or upgrade, per-open steps) and
// reading every table into row objects gives a result or an error of the index, never a crash.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"

using namespace ombrel::sync::db;

namespace {

void readAll(DbContext& context, const Table& table) {
  try {
    for (const auto& row : context.select("SELECT * FROM \"" + table.sqlName() + "\"")) {
      (void)table.mapToJson(row, std::nullopt);
    }
  } catch (const DbError&) {
  }
}

// One folder for the whole run: making and removing it per input was a third of the run, in the file system.
struct RunFolder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("ombrel-index-fuzz-" + std::to_string(::getpid()));
  RunFolder() { std::filesystem::create_directories(path); }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const RunFolder folder;
  const auto path = folder.path / "index.sqlite";
  deleteIndexFiles(path);
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    LibraryDb db(path.string(), indexOpenHook(nullptr));
    try {
      db.call([&](DbContext& context) {
        for (const Table* table : db.allTables())
          readAll(context, *table);
      });
    } catch (const DbError&) {
    }
  }
  deleteIndexFiles(path);
  return 0;
}
