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

template <class T>
void readAll(DbContext& context, const T& table) {
  try {
    context.selectRows(table);
  } catch (const DbError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("ombrel-index-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  const auto path = folder / "index.sqlite";
  deleteIndexFiles(path);
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    LibraryDb db(path.string(), indexOpenHook(nullptr));
    try {
      db.call([&](DbContext& context) {
        readAll(context, db.files());
        readAll(context, db.collections());
        readAll(context, db.uploadQueue());
        readAll(context, db.faces());
        readAll(context, db.mlClips());
        readAll(context, db.nearHashes());
        readAll(context, db.deviceRevocations());
      });
    } catch (const DbError&) {
    }
  }
  deleteIndexFiles(path);
  return 0;
}
