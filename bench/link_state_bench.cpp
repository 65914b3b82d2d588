// What the link screens watch, read from a real SQLCipher index: the list of 1,000 shared links against
// opening the same sealed rows by hand (the raw setting read, openMessage and LinkConfig::fromJson of each),
// and the files still marked new (2,000 among 100,000) against the bare query that selects them.
// OMBREL_BENCH_FILES sets the number of files.
#include <cstdlib>
#include <string>

#include "bench/ratio_report.h"
#include "core_base/src/base64.h"
#include "core_base/src/clock.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sodium.h"
#include "core_links/src/formats/link_id.h"
#include "core_links/src/records/link_records.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/links/state/link_state_queries.h"

using namespace ombrel;

namespace {

constexpr int kLinks = 1000;
constexpr int kRounds = 20;

// atoi gives 0 for text that is no number, so an unset, unreadable, zero or negative setting falls
// back to 100,000.
int fileCount() {
  const char* set = std::getenv("OMBREL_BENCH_FILES");
  int n = set ? std::atoi(set) : 0;
  return n > 0 ? n : 100000;
}

// Thirty-two hex digits and the terminator fill the 33 bytes exactly. Counting from n + 1 keeps
// the all-zero id out: n = 999 gives 3e8 behind 29 zeros. Because of the padding, text order is
// also number order.
std::string linkIdOf(int n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n + 1);
  return text;
}

// Members are built in the order they are declared, and later ones are made from earlier ones:
// crypto from keys, replicator from index and crypto, writer from replicator and hlc. Moving a
// member up would hand it something not yet constructed.
struct Device {
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::SodiumSyncCrypto> crypto = std::make_shared<sync::SodiumSyncCrypto>(keys);
  sync::IndexReplicator replicator{*index, *crypto};
  sync::HlcClock hlc{"bench", [] { return SystemClock::instance().nowMs(); }};
  std::shared_ptr<sync::OpWriter> writer = std::make_shared<sync::OpWriter>(*index, replicator, hlc, "bench");
  // The deleter does nothing because index owns the database; this pointer only lends it to code
  // that wants a shared_ptr. With the default deleter the database would be freed twice.
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](sync::db::LibraryDb*) {}};
  links::AppLinkRecords records{db, crypto, [w = writer] { return w; }};
};

// The links as the screens list them: every link setting read, each record opened, newest first.
size_t sharedLinksOurs(Device& device) {
  // The listing runs inside one database call, and only its size leaves the lambda: main needs
  // that number to check that every link was opened.
  return device.db->call([&](sync::db::DbContext& context) {
    auto list = device.records.fromSettings(linkSettingsIn(context));
    sortNewestFirst(list);
    return list.size();
  });
}

// The same rows opened by hand: the config rows read, each one decoded, opened and read as a config.
size_t sharedLinksPeer(Device& device) {
  return device.db->call([&](sync::db::DbContext& context) {
    size_t opened = 0;
    // '0' is the character right after '/' in ASCII, so the half-open range from 'link/' to
    // 'link0' takes exactly the keys that begin with link/.
    for (auto& row : context.select("SELECT key, value FROM library_settings WHERE key >= 'link/' AND key < "
                                    "'link0'",
                                    {})) {
      const std::string key = sync::db::convertText(row.at(0));
      auto sealed = base64Decode(sync::db::convertText(row.at(1)));
      // A row that does not decode is left out of the count instead of ending the loop, so the
      // total falls below kLinks and main's check notices it.
      if (!sealed) continue;
      // The row is opened under a context made of the table name and its own key, which is why the
      // key is converted first.
      Bytes plain = device.crypto->openMessage(*sealed, "library_settings/" + key);
      auto json = parseJson(toString(plain));
      // substr(5) drops the five characters of "link/", leaving the id. A row counts only if the
      // config sealed inside carries the id it is filed under.
      if (json && links::LinkConfig::fromJson(*json).id == key.substr(5)) ++opened;
    }
    return opened;
  });
}

// The instr test only asks whether the word occurs in the text at all; json_extract then decides.
// A file that came through a link but has no 'new' passes the first test and fails the second,
// since a missing path gives NULL. JSON true is extracted as the integer 1, hence the comparison
// with 1.
const char* kUnreviewedSql =
    "SELECT id, json_extract(meta_json, '$.ext.linkUpload.link') FROM files "
    "WHERE instr(meta_json, 'linkUpload') > 0 AND json_extract(meta_json, '$.ext.linkUpload.new') = 1 "
    "AND deleted_hlc IS NULL AND trashed_ms IS NULL ORDER BY created_hlc DESC, id";

}  // namespace

int main() {
  // Sodium is set up before Device, whose members draw random keys as they are constructed.
  crypto::ensureSodium();
  const double load = bench::stolenSeconds();
  Device device;

  for (int n = 0; n < kLinks; ++n) {
    links::LinkConfig config;
    config.id = linkIdOf(n);
    config.key = crypto::randomBytes(32);
    config.nameKey = crypto::randomBytes(32);
    config.title = "Link " + std::to_string(n);
    config.kind = links::LinkKind::album;
    config.collectionId = "album-" + std::to_string(n % 40);
    // Links are a minute apart, so no two tie in the newest-first sort. Ids and times rise
    // together: the last link has the highest id and is 59,940,000 ms younger than the first.
    config.createdMs = 1'700'000'000'000 + n * 60'000LL;
    config.viewer = links::kViewerVersion;
    device.records.save(config);
  }
  // Both readers are checked before anything is timed. A side that skipped rows would do less work
  // and make the ratio meaningless.
  if (sharedLinksOurs(device) != kLinks || sharedLinksPeer(device) != kLinks) {
    std::fprintf(stderr, "the links did not all open\n");
    return 1;
  }
  bench::Cost linksOurs, linksPeer;
  // The two sides alternate within each round, so a slow spell of the machine weighs on both
  // rather than on one.
  for (int round = 0; round < kRounds; ++round) {
    linksOurs = linksOurs + bench::measure(bench::CpuOf::process, [&] { sharedLinksOurs(device); });
    linksPeer = linksPeer + bench::measure(bench::CpuOf::process, [&] { sharedLinksPeer(device); });
  }
  bench::RatioReport list;
  list.what = "the shared links list of " + std::to_string(kLinks) + " links, " + std::to_string(kRounds) +
              " rounds in turns";
  list.ours = "the sharedLinksProvider read: link settings, AppLinkRecords::fromSettings, newest first";
  list.peer =
      "SELECT of the link/ rows, then base64, SodiumSyncCrypto::openMessage and LinkConfig::fromJson "
      "of each";
  list.goal = bench::atMost(1.2);
  list.ways = {{"", linksOurs / kRounds, linksPeer / kRounds}};
  list.stolenBefore = load;
  bench::printRatio(list);

  const int files = fileCount();
  const int marked = files / 50;
  // The recursive query counts i from 0 to files - 1. One file in fifty is marked new, the next
  // one has a link but no mark, and the other 48 carry ordinary metadata. The links are i % 7, so
  // file 50 belongs to link 1. json('true') stores a JSON boolean; a plain 'true' would become a
  // string.
  device.index.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) "
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
      "SELECT printf('f%07d', i), printf('h%09d', i), "
      "CASE WHEN i % 50 = 0 THEN json_object('ext', json_object('linkUpload', json_object('link', "
      "printf('%032x', i % 7), 'new', json('true')))) "
      "WHEN i % 50 = 1 THEN json_object('ext', json_object('linkUpload', json_object('link', "
      "printf('%032x', i % 7)))) "
      "ELSE json_object('caption', 'a walk by the river', 'tags', json_array('Trip')) END, 'image', 1000 "
      "FROM n",
      {sync::db::DbValue(static_cast<int64_t>(files))});
  // The result is grouped by link, so the sizes of the groups are added up to get the number of
  // files.
  size_t found = 0;
  for (const auto& [link, ids] :
       device.db->call([](sync::db::DbContext& context) { return unreviewedIn(context); }))
    found += ids.size();
  // With 100,000 files the marked ones are 0, 50, 100 and so on up to 99,950, which makes 2,000,
  // the same as files / 50.
  if (found != static_cast<size_t>(marked)) {
    std::fprintf(stderr, "found %zu files marked new, not %d\n", found, marked);
    return 1;
  }
  bench::Cost newOurs, newPeer;
  for (int round = 0; round < kRounds; ++round) {
    // Taking the size inside the call keeps both building and dropping the groups within the
    // measured time.
    newOurs = newOurs + bench::measure(bench::CpuOf::process, [&] {
                device.db->call([](sync::db::DbContext& context) { return unreviewedIn(context).size(); });
              });
    newPeer = newPeer + bench::measure(bench::CpuOf::process, [&] {
                device.db->call(
                    [](sync::db::DbContext& context) { return context.select(kUnreviewedSql, {}).size(); });
              });
  }
  bench::RatioReport unreviewed;
  unreviewed.what = "the files still marked new, " + std::to_string(marked) + " among " +
                    std::to_string(files) + ", " + std::to_string(kRounds) + " rounds in turns";
  unreviewed.ours = "the linkUnreviewedProvider read: unreviewedIn, grouped by link";
  unreviewed.peer = "the bare query, its rows selected: " + std::string(kUnreviewedSql);
  unreviewed.goal = bench::atMost(1.15);
  unreviewed.ways = {{"", newOurs / kRounds, newPeer / kRounds}};
  unreviewed.stolenBefore = load;
  bench::printRatio(unreviewed);
  return 0;
}
