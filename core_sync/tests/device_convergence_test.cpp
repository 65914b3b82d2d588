// Devices of one library that change it at random and sync through one home store, over stores that fail
// on purpose and with rounds racing each other: after quiet rounds every index holds the same library,
// the one that all written ops give, and no pushed row is missing from the bucket.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <iostream>
#include <latch>
#include <set>
#include <thread>

#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_config.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/devices_g.h"
#include "core_sync/src/oplog/listing.h"
#include "core_sync/src/oplog/snapshot_refs.h"
#include "core_sync/tests/sync_world.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/webdav_servers.h"

namespace ombrel::sync {
namespace {

constexpr int64_t kOneDayMs = 86'400'000;

// Homes with conditional writes (memory, the S3 stand-in, Apache) and without (the memory store with
// them switched off, nginx and `rclone serve webdav`), where every batch put is a plain replace that a
// failure can leave half written.
enum class HomeKind { memory, memoryUnconditional, s3StandIn, apacheWebDav, nginxWebDav, rcloneWebDav };

// A server kept for the whole test and a fresh, empty home store on it for each case.
class HomeServer {
 public:
  explicit HomeServer(HomeKind kind) : kind_(kind) {
    if (kind == HomeKind::apacheWebDav && testing::ApacheWebDav::available())
      apache_ = std::make_unique<testing::ApacheWebDav>();
    if (kind == HomeKind::nginxWebDav && testing::NginxWebDav::available())
      nginx_ = std::make_unique<testing::NginxWebDav>();
    if (kind == HomeKind::rcloneWebDav && testing::RcloneWebDav::available())
      rclone_ = std::make_unique<testing::RcloneWebDav>();
  }
  bool available() const {
    switch (kind_) {
      case HomeKind::apacheWebDav:
        return apache_ != nullptr;
      case HomeKind::nginxWebDav:
        return nginx_ != nullptr;
      case HomeKind::rcloneWebDav:
        return rclone_ != nullptr;
      default:
        return true;
    }
  }
  bool conditional() const {
    return kind_ == HomeKind::memory || kind_ == HomeKind::s3StandIn || kind_ == HomeKind::apacheWebDav;
  }

  std::unique_ptr<storage::ObjectStore> freshHome() {
    ++cases_;
    switch (kind_) {
      case HomeKind::memory:
        return std::make_unique<storage::MemoryObjectStore>();
      case HomeKind::memoryUnconditional:
        return std::make_unique<storage::MemoryObjectStore>(
            storage::MemoryObjectStore::Options{.supportsConditionalWrites = false});
      case HomeKind::nginxWebDav:
        return davHome(nginx_->rootUrl(), nginx_->user(), nginx_->password());
      case HomeKind::rcloneWebDav:
        return davHome(rclone_->rootUrl(), rclone_->user(), rclone_->password());
      case HomeKind::s3StandIn: {
        standIns_.push_back(std::make_unique<testing::S3StandIn>());
        const auto& o = standIns_.back()->options();
        storage::S3Config config(*storage::parseUrl(standIns_.back()->endpoint()), o.region, o.bucket,
                                 o.accessKey, o.secretKey);
        return std::make_unique<storage::S3ObjectStore>(config);
      }
      case HomeKind::apacheWebDav:
        return davHome(apache_->rootUrl(), apache_->user(), apache_->password());
    }
    return nullptr;
  }

 private:
  std::unique_ptr<storage::ObjectStore> davHome(const std::string& root, const std::string& user,
                                                const std::string& password) {
    storage::WebDavConfig config(root + "library" + std::to_string(cases_) + "/", user, password);
    auto store = std::make_unique<storage::WebDavObjectStore>(config);
    store->probe(root);
    return store;
  }

  HomeKind kind_;
  int cases_ = 0;
  std::unique_ptr<testing::ApacheWebDav> apache_;
  std::unique_ptr<testing::NginxWebDav> nginx_;
  std::unique_ptr<testing::RcloneWebDav> rclone_;
  std::vector<std::unique_ptr<testing::S3StandIn>> standIns_;
};

struct Store {
  const char* name;
  HomeKind kind;
  int cases;  // seeds in a normal run
  int steps;  // schedule steps per seed
};

void PrintTo(const Store& store, std::ostream* out) {
  *out << store.name;
}

// The last steps of a schedule, printed when a case fails.
class Trace {
 public:
  void add(std::string line) {
    lines_.push_back(std::move(line));
    if (lines_.size() > 40) lines_.pop_front();
  }
  std::string text() const {
    std::string out;
    for (const auto& line : lines_)
      out += "  " + line + "\n";
    return out;
  }

 private:
  std::deque<std::string> lines_;
};

enum class Round { push, pull, full };

const char* nameOf(Round round) {
  switch (round) {
    case Round::push:
      return "push";
    case Round::pull:
      return "pull";
    default:
      return "round";
  }
}

// Runs a round; a failure the engine should have turned into a report line is answered as one.
std::vector<std::string> run(world::Device& device, Round round) {
  std::vector<std::string> errors;
  try {
    if (round != Round::push) {
      auto report = device.engine.pull();
      errors.insert(errors.end(), report.errors.begin(), report.errors.end());
    }
    if (round != Round::pull) {
      auto report = device.engine.push();
      errors.insert(errors.end(), report.errors.begin(), report.errors.end());
    }
  } catch (const std::exception& failure) {
    errors.push_back(std::string("THROWN: ") + failure.what());
  }
  return errors;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines)
    out += (out.empty() ? "" : "; ") + line;
  return out;
}

// A round that threw instead of reporting fails the case at once.
bool thrown(const std::vector<std::string>& errors, const Trace& trace) {
  for (const auto& error : errors)
    if (error.rfind("THROWN", 0) == 0) {
      ADD_FAILURE() << error << "\n" << trace.text();
      return true;
    }
  return false;
}

// What a failed quiet round needs to be understood: each device's cursors and own numbers, and what the
// bucket holds of the logs and snapshots.
std::string stateOf(const std::vector<std::unique_ptr<world::Device>>& devices, storage::ObjectStore& home) {
  std::string out;
  for (const auto& device : devices) {
    out += "  " + device->id + ":";
    device->index->call([&](db::DbContext& context) {
      for (auto& row : context.select("SELECT device_id, last_key FROM sync_cursors ORDER BY device_id"))
        out += " cursor " + db::convertText(row["device_id"]) + "=" + db::convertText(row["last_key"]);
      for (auto& row :
           context.select("SELECT key, value FROM kv WHERE key IN ('lastOwnSeq', 'ownSeqTried', "
                          "'headSeq', 'lastSnapshotKey') OR key LIKE 'brokenSnapshot:%' ORDER BY key"))
        out += " " + db::convertText(row["key"]) + "=" + db::convertText(row["value"]);
      for (auto& row :
           context.select("SELECT id, sign_key IS NOT NULL AND sign_key != '' AS pinned FROM devices "
                          "ORDER BY id"))
        out += " device " + db::convertText(row["id"]) +
               (db::convertInteger(row["pinned"], "pinned") ? " pinned" : " unpinned");
    });
    out += "\n";
  }
  for (const char* prefix : {"ops/", "snapshots/"}) {
    out += "  " + std::string(prefix) + ":";
    for (const auto& object : listAllObjects(home, prefix))
      out += " " + object.key.substr(std::string(prefix).size());
    out += "\n";
  }
  return out;
}

class DeviceConvergence : public ::testing::TestWithParam<Store> {};

// One seeded case: `steps` random changes and rounds on a few devices, then quiet rounds and the checks:
// every index holds the library that all written ops give, every pushed row is in its batch, and every
// record and head that a write cut off was written again whole.
// A quarter of a year passes at one step in `jumpEvery` on average. Answers how many store calls were
// spoilt.
int runCase(storage::ObjectStore& home, uint64_t seed, int steps, int jumpEvery = 40) {
  SCOPED_TRACE("replay with OMBREL_CONVERGENCE_SEED=" + std::to_string(seed) +
               " OMBREL_CONVERGENCE_STEPS=" + std::to_string(steps));
  world::Library library;
  world::UnreliableStore unreliable(home, seed);
  std::mt19937_64 random(seed);
  std::vector<std::unique_ptr<world::Device>> devices;
  // Two or three devices whose clocks are off by up to ten seconds either way, and on some seeds one more
  // that joins half-way with an empty index.
  auto join = [&](const std::string& id) {
    int64_t skew = static_cast<int64_t>(random() % 20'001) - 10'000;
    devices.push_back(std::make_unique<world::Device>(library, unreliable, id, skew));
  };
  int count = 2 + static_cast<int>(seed % 2);
  for (int i = 0; i < count; ++i)
    join("dev" + std::string(1, char('A' + i)));
  int joinsAt = seed % 3 == 0 ? steps / 2 : -1;
  world::ChangeMaker maker(random);
  Trace trace;
  auto pickDevice = [&]() -> world::Device& { return *devices[random() % devices.size()]; };
  auto pickRound = [&] { return static_cast<Round>(random() % 3); };

  unreliable.failing = true;
  for (int step = 0; step < steps; ++step) {
    library.now += 1 + static_cast<int64_t>(random() % 3000);
    // Now and then a quarter of a year passes: old batches become the janitor's to delete, and a device
    // that joins later catches up from a snapshot.
    if (random() % jumpEvery == 0) {
      library.now += 91 * kOneDayMs;
      trace.add("91 days pass");
    }
    if (step == joinsAt) {
      join("devLate");
      trace.add("devLate joins");
    }
    int roll = static_cast<int>(random() % 100);
    if (roll < 55) {
      world::Device& device = pickDevice();
      trace.add(device.id + " " + maker.write(device));
    } else if (roll < 90) {
      world::Device& device = pickDevice();
      Round round = pickRound();
      auto errors = run(device, round);
      trace.add(device.id + " " + nameOf(round) + (errors.empty() ? "" : " [" + joined(errors) + "]"));
      if (thrown(errors, trace)) return unreliable.spoilt();
    } else {
      // Two devices' rounds at once, while the user goes on changing the library on one of them.
      size_t first = random() % devices.size();
      size_t second = (first + 1 + random() % (devices.size() - 1)) % devices.size();
      Round roundA = pickRound();
      Round roundB = pickRound();
      std::vector<std::string> errorsA;
      std::vector<std::string> errorsB;
      std::thread a([&] { errorsA = run(*devices[first], roundA); });
      std::thread b([&] { errorsB = run(*devices[second], roundB); });
      std::string changes;
      for (int i = static_cast<int>(random() % 3); i > 0; --i) {
        world::Device& device = pickDevice();
        changes += " / " + device.id + " " + maker.write(device);
      }
      a.join();
      b.join();
      trace.add("race " + devices[first]->id + " " + nameOf(roundA) + " [" + joined(errorsA) + "] with " +
                devices[second]->id + " " + nameOf(roundB) + " [" + joined(errorsB) + "]" + changes);
      if (thrown(errorsA, trace) || thrown(errorsB, trace)) return unreliable.spoilt();
    }
  }

  // A short schedule may happen to spoil no call: one more change then goes out through a store that
  // refuses everything, so that every seed, also one replayed alone, meets a failure.
  if (unreliable.spoilt() == 0) {
    world::Device& device = pickDevice();
    trace.add(device.id + " " + maker.write(device));
    unreliable.percent = 100;
    auto errors = run(device, Round::push);
    unreliable.percent = 8;
    trace.add(device.id + " push through a store refusing everything [" + joined(errors) + "]");
    if (thrown(errors, trace)) return unreliable.spoilt();
  }

  // Quiet rounds: every device sends what it has, then every device takes in what the others sent. A
  // listing that silently left out keys leaves a device skipped while its head is unchanged, until the
  // next full listing: the quiet rounds start after that interval. The pushes come first: on a home
  // without conditional writes a batch cut off half way stops its readers until its writer has sent the
  // rows again under a later number (or an hour has passed).
  unreliable.failing = false;
  library.now += SyncTuning{}.fullListingIntervalMs;
  for (Round round : {Round::push, Round::full, Round::pull})
    for (auto& device : devices) {
      library.now += 1000;
      auto errors = run(*device, round);
      EXPECT_TRUE(errors.empty()) << device->id << " " << nameOf(round) << ": " << joined(errors) << "\n"
                                  << trace.text() << (errors.empty() ? "" : stateOf(devices, home));
    }

  std::vector<world::Device*> all;
  for (auto& device : devices)
    all.push_back(device.get());
  std::string expected = world::expectedDump(all, library.keys);
  EXPECT_NE(expected.find("-f"), std::string::npos) << "the schedule added no file";
  for (auto& device : devices) {
    EXPECT_EQ(db::unsentOutboxCount(*device->index), 0) << device->id;
    EXPECT_EQ(fixtures::firstDifference(device->dump(library.keys), expected), "") << device->id << "\n"
                                                                                   << trace.text();
    EXPECT_EQ(joined(world::lostAcknowledged(*device, home, all)), "") << device->id;
    EXPECT_EQ(joined(world::unsoundRecordAndHead(*device, home)), "") << device->id;
  }
  return unreliable.spoilt();
}

TEST_P(DeviceConvergence, RandomChangesAndRoundsOverAFailingStoreEndInOneLibrary) {
  HomeServer server(GetParam().kind);
  if (!server.available()) GTEST_SKIP() << "the server program is not installed (scripts/setup installs it)";
  std::vector<uint64_t> seeds;
  if (auto seed = world::seedFromEnvironment())
    seeds.push_back(*seed);
  else
    for (int i = 1; i <= world::casesFromEnvironment(GetParam().cases); ++i)
      seeds.push_back(static_cast<uint64_t>(i));
  int steps = world::stepsFromEnvironment(GetParam().steps);
  auto started = std::chrono::steady_clock::now();
  int spoilt = 0;
  for (uint64_t seed : seeds) {
    auto home = server.freshHome();
    spoilt += runCase(*home, seed, steps);
    if (::testing::Test::HasFailure()) break;
  }
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << GetParam().name << ": " << seeds.size() << " cases of " << steps << " steps, " << spoilt
            << " store calls spoilt, " << seconds << " s\n";
  EXPECT_GT(spoilt, 0);
}

// Many short cases on the memory store, a few seeds each, so that the runs spread over processes: each
// seed picks its own length, whether a device joins late, and where the store fails; time jumps come
// often enough that the janitor has work in short schedules too. Case k runs the seeds 1000 + k,
// 1000 + k + 64, ...; OMBREL_CONVERGENCE_CASES raises how many.
constexpr uint64_t kFirstShortSeed = 1000;
constexpr int kShortCases = 64;
constexpr int kSeedsPerShortCase = 4;

class ShortConvergence : public ::testing::TestWithParam<int> {};

TEST_P(ShortConvergence, RandomChangesAndRoundsOverAFailingMemoryStoreEndInOneLibrary) {
  uint64_t first = kFirstShortSeed + static_cast<uint64_t>(GetParam());
  std::vector<uint64_t> seeds;
  if (auto seed = world::seedFromEnvironment()) {
    // Replays one seed, in the case that holds it.
    if (*seed >= first && (*seed - first) % kShortCases == 0) seeds.push_back(*seed);
  } else {
    for (int i = 0; i < world::casesFromEnvironment(kSeedsPerShortCase); ++i)
      seeds.push_back(first + static_cast<uint64_t>(i) * kShortCases);
  }
  int spoilt = 0;
  for (uint64_t seed : seeds) {
    storage::MemoryObjectStore home;
    spoilt += runCase(home, seed, world::stepsFromEnvironment(10 + static_cast<int>(seed % 16)), 10);
    if (::testing::Test::HasFailure()) return;
  }
  if (!seeds.empty()) {
    EXPECT_GT(spoilt, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ShortConvergence, ::testing::Range(0, kShortCases),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "from" +
                                  std::to_string(kFirstShortSeed + static_cast<uint64_t>(info.param));
                         });

// Two copies of one device (an index restored beside the one still in use) push at the same moment from
// the same tip, so both put the same batch key on condition. One put wins and the other is told it lost
// and moves on; a key both were told they won would lose one copy's rows.
TEST_P(DeviceConvergence, RacingPutsOfOneBatchKeyHaveOneWinner) {
  HomeServer server(GetParam().kind);
  if (!server.available()) GTEST_SKIP() << "the server program is not installed (scripts/setup installs it)";
  if (!server.conditional())
    GTEST_SKIP() << "two copies of one device are told apart only by conditional puts";
  auto home = server.freshHome();
  world::Library library;
  world::Device first(library, *home, "devA");
  world::Device second(library, *home, "devA");
  world::Device reader(library, *home, "devB");
  auto& keys = library.keys;
  first.writer.createCollection("album", keys.collectionKeyWrapped("album"), "album",
                                keys.sealName("album", "Album"));
  ASSERT_TRUE(first.engine.push().ok());
  ASSERT_TRUE(second.engine.push().ok());  // publishes the same key: the copies share the device's seed

  std::set<std::string> written;
  auto addFile = [&](world::Device& device, const std::string& id) {
    device.writer.addFile(id, "album", keys.fileKeyWrapped(id, "album"),
                          keys.sealMeta(id, R"({"kind":"image","fileName":")" + id + R"(.jpg"})"), 10, 1, 1);
    written.insert(id);
  };
  auto acknowledged = [](world::Device& device) {
    std::set<int64_t> seqs;
    device.index->call([&](db::DbContext& context) {
      for (auto& row :
           context.select("SELECT DISTINCT uploaded_seq FROM outbox WHERE uploaded_seq IS NOT NULL"))
        seqs.insert(db::convertInteger(row["uploaded_seq"], "uploaded_seq"));
    });
    return seqs;
  };
  auto tip = [&] {
    int64_t last = 0;
    for (const auto& object : listAllObjects(*home, "ops/devA/"))
      if (auto parsed = parseOpKey(object.key)) last = std::max(last, parsed->second);
    return last;
  };

  const int races = 6;
  int collisions = 0;
  for (int race = 0; race < races; ++race) {
    SCOPED_TRACE("race " + std::to_string(race));
    for (int i = 0; i < 2; ++i) {
      addFile(first, "first-" + std::to_string(race) + "-" + std::to_string(i));
      addFile(second, "second-" + std::to_string(race) + "-" + std::to_string(i));
    }
    // Both copies believe the log ends where it does.
    std::string last = std::to_string(tip());
    for (auto* device : {&first, &second})
      device->index.exec("INSERT OR REPLACE INTO kv (key, value) VALUES ('lastOwnSeq', ?)",
                         {db::DbValue(last)});
    auto before = std::make_pair(acknowledged(first), acknowledged(second));
    std::latch start(2);
    SyncReport reports[2];
    std::thread a([&] {
      start.arrive_and_wait();
      reports[0] = first.engine.push();
    });
    std::thread b([&] {
      start.arrive_and_wait();
      reports[1] = second.engine.push();
    });
    a.join();
    b.join();
    std::set<int64_t> wonByFirst;
    std::set<int64_t> wonBySecond;
    for (int64_t seq : acknowledged(first))
      if (!before.first.count(seq)) wonByFirst.insert(seq);
    for (int64_t seq : acknowledged(second))
      if (!before.second.count(seq)) wonBySecond.insert(seq);
    for (int64_t seq : wonByFirst)
      EXPECT_FALSE(wonBySecond.count(seq)) << "both copies were told they won batch " << seq;
    // Both tried the batch after `last` first: one holds it, the other was moved past it.
    if (wonByFirst.size() + wonBySecond.size() == 2 &&
        !wonByFirst.count(std::stoll(last) + 1) != !wonBySecond.count(std::stoll(last) + 1))
      ++collisions;
    // Whatever a race left unsent goes out on the next, quiet pushes.
    for (int attempt = 0; attempt < 3; ++attempt)
      for (auto* device : {&first, &second})
        device->engine.push();
  }
  for (auto* device : {&first, &second}) {
    EXPECT_EQ(db::unsentOutboxCount(*device->index), 0);
    EXPECT_EQ(joined(world::lostAcknowledged(*device, *home)), "");
  }
  SyncReport pulled = reader.engine.pull();
  EXPECT_TRUE(pulled.ok()) << joined(pulled.errors);
  auto held = reader.liveFiles();
  for (const auto& id : written)
    EXPECT_TRUE(std::count(held.begin(), held.end(), id)) << id << " never reached the other device";
  std::cout << GetParam().name << ": " << collisions << " of " << races
            << " races ended with one winner of the same key and the other moved on\n";
  EXPECT_GT(collisions, 0);
}

// devA revokes devC after everyone has synced. devC, not knowing yet, goes on changing the library and
// pushing; rounds then run at random over the failing store. devA and devB end with one library that
// holds everything devC wrote up to the revocation and nothing it wrote after.
TEST_P(DeviceConvergence, RevokedDevicesLaterBatchesReachNobody) {
  HomeServer server(GetParam().kind);
  if (!server.available()) GTEST_SKIP() << "the server program is not installed (scripts/setup installs it)";
  uint64_t seed = world::seedFromEnvironment().value_or(7);
  SCOPED_TRACE("replay with OMBREL_CONVERGENCE_SEED=" + std::to_string(seed));
  auto home = server.freshHome();
  world::Library library;
  world::UnreliableStore unreliable(*home, seed);
  std::mt19937_64 random(seed);
  world::ChangeMaker maker(random);
  world::Device a(library, unreliable, "devA");
  world::Device b(library, unreliable, "devB");
  world::Device c(library, unreliable, "devC");
  std::vector<world::Device*> devices{&a, &b, &c};
  auto quiet = [&](const std::vector<world::Device*>& which) {
    for (Round round : {Round::push, Round::full, Round::pull})
      for (auto* device : which) {
        library.now += 1000;
        auto errors = run(*device, round);
        EXPECT_TRUE(errors.empty()) << device->id << " " << nameOf(round) << ": " << joined(errors);
      }
  };
  for (int i = 0; i < 30; ++i)
    maker.write(*devices[random() % devices.size()]);
  quiet(devices);
  auto before = c.liveFiles();

  auto revoke = std::make_shared<DeviceRevoked>();
  revoke->deviceId = "devC";
  revoke->seenSeq = parseOpKey(db::syncCursorOf(*a.index, "devC").value())->second;
  auto pinned = db::deviceById(*a.index, "devC").value();
  revoke->targetKey = pinned.signKey();
  revoke->targetSignedFrom = pinned.signedFromSeq();
  a.writer.write(revoke);
  quiet({&a, &b});

  // devC has not heard of it yet: what it adds now goes out in batches past its limit.
  std::set<std::string> laterFiles;
  for (const char* id : {"devC-late1", "devC-late2"}) {
    c.writer.addFile(id, "none", Json::object(), "", 10, 1, 1);
    laterFiles.insert(id);
  }
  ASSERT_EQ(c.engine.push().pushed, 1);
  unreliable.failing = true;
  for (int step = 0; step < 120; ++step) {
    library.now += 1 + static_cast<int64_t>(random() % 3000);
    world::Device& device = *devices[random() % devices.size()];
    if (random() % 100 < 55) {
      auto known = device.liveFiles();
      maker.write(device);
      if (&device == &c)
        for (const auto& id : c.liveFiles())
          if (!std::count(known.begin(), known.end(), id)) laterFiles.insert(id);
    } else {
      auto errors = run(device, static_cast<Round>(random() % 3));
      for (const auto& error : errors)
        ASSERT_EQ(error.rfind("THROWN", 0), std::string::npos) << error;
    }
  }
  // A listing that silently left out keys leaves a device skipped until the next full listing: the quiet
  // rounds start after that interval, as in every convergence case.
  unreliable.failing = false;
  library.now += SyncTuning{}.fullListingIntervalMs;
  quiet(devices);

  EXPECT_TRUE(c.engine.revocationState().isRevoked("devC"));
  std::string expected = a.dump(library.keys);
  EXPECT_EQ(fixtures::firstDifference(b.dump(library.keys), expected), "");
  // A file has its row even after a deletion, as a tombstone.
  for (const auto& id : before)
    EXPECT_NE(expected.find("id='" + id + "'"), std::string::npos)
        << id << " was written before the revocation";
  for (const auto& id : laterFiles)
    EXPECT_EQ(expected.find("'" + id + "'"), std::string::npos) << id << " was written after the revocation";
}

// A store that takes the puts of chosen keys and then loses their answers, as a connection that breaks
// after the write.
struct AnswerLosingStore : testing::ForwardingStore {
  using ForwardingStore::ForwardingStore;
  std::set<std::string> lose;
  storage::ObjectInfo put(const std::string& key, ByteView bytes,
                          const storage::PutOptions& options) override {
    auto info = ForwardingStore::put(key, bytes, options);
    if (lose.erase(key)) throw storage::StoreNetworkFailure("answer lost after the write");
    return info;
  }
};

// devB's two batches land without an answer, so devB still counts its own log as ending before them. devA
// takes them in, writes two snapshots and its janitor deletes devB's older batches on their strength.
// devB, which does not list its own log between full listings while its head is unchanged, would then
// write a newer snapshot whose cursor for itself lies before the hole: a device loading that snapshot
// could never pull devB's log ("pull: gap"). A snapshot is written only by a device that has applied all
// that the newest one covers.
TEST(SnapshotCover, ASnapshotNeverCoversLessThanTheNewestOneSoNoJanitorHoleIsLeftUncovered) {
  storage::MemoryObjectStore home;
  AnswerLosingStore store(home);
  world::Library library;
  // Every object the store stamps with the real time is old enough for the janitor from here on.
  library.now += 91 * kOneDayMs;
  world::Device a(library, store, "devA");
  world::Device b(library, store, "devB");
  auto& keys = library.keys;
  a.index->putKv("janitorEnabled", "0");
  auto addFile = [&](world::Device& device, const std::string& id) {
    device.writer.addFile(id, "album", keys.fileKeyWrapped(id, "album"),
                          keys.sealMeta(id, R"({"kind":"image","fileName":")" + id + R"(.jpg"})"), 10, 1, 1);
  };
  auto fine = [&](world::Device& device, Round round) {
    library.now += 1000;
    auto errors = run(device, round);
    EXPECT_TRUE(errors.empty()) << device.id << " " << nameOf(round) << ": " << joined(errors);
  };
  a.writer.createCollection("album", keys.collectionKeyWrapped("album"), "album",
                            keys.sealName("album", "Album"));
  fine(a, Round::full);
  addFile(b, "b1");
  fine(b, Round::full);
  fine(a, Round::full);

  // devB's full listing comes later than devA's: its rounds do not list its own log for the next minutes.
  library.now += SyncTuning{}.fullListingIntervalMs + 1000;
  fine(b, Round::pull);
  for (const char* id : {"b2", "b3"}) {
    addFile(b, id);
    store.lose.insert(opBatchKey("devB", db::readKvInt(*b.index, "ownSeqTried", 0) + 1));
    library.now += 1000;
    EXPECT_FALSE(b.engine.push().ok());
  }
  ASSERT_EQ(listAllObjects(home, "ops/devB/").size(), 3u);
  ASSERT_EQ(db::readKvInt(*b.index, "lastOwnSeq", 0), 1);

  // devA lists in full, takes in devB's batches and writes a snapshot; a few minutes and changes later a
  // second one; then its janitor runs.
  fine(a, Round::pull);
  library.now += 121'000;
  addFile(a, "a1");
  addFile(a, "a2");
  fine(a, Round::full);
  ASSERT_EQ(listSnapshots(home).size(), 2u);
  sync::db::deleteKv(*a.index, "janitorEnabled");
  fine(a, Round::pull);
  ASSERT_EQ(listAllObjects(home, "ops/devB/").size(), 1u) << "the janitor kept more than devB's newest batch";

  // devB, still within its interval, takes devA's changes in, and its own newest change makes its
  // snapshot the newest one.
  library.now += 121'000;
  addFile(b, "b4");
  fine(b, Round::pull);

  // A new device loads the newest snapshot and pulls every log after it.
  world::Device c(library, store, "devC");
  fine(c, Round::pull);
  for (Round round : {Round::push, Round::full, Round::pull})
    for (auto* device : {&a, &b, &c})
      fine(*device, round);
  std::vector<world::Device*> all{&a, &b, &c};
  std::string expected = world::expectedDump(all, keys);
  for (auto* device : all)
    EXPECT_EQ(fixtures::firstDifference(device->dump(keys), expected), "") << device->id;
  auto held = c.liveFiles();
  for (const char* id : {"b1", "b2", "b3", "b4", "a1", "a2"})
    EXPECT_TRUE(std::count(held.begin(), held.end(), id)) << id << " never reached devC";
}

INSTANTIATE_TEST_SUITE_P(Stores, DeviceConvergence,
                         ::testing::Values(Store{"memory", HomeKind::memory, 4, 100},
                                           Store{"memory_unconditional", HomeKind::memoryUnconditional, 4,
                                                 100},
                                           Store{"s3_stand_in", HomeKind::s3StandIn, 1, 150},
                                           Store{"apache_webdav", HomeKind::apacheWebDav, 1, 150},
                                           Store{"nginx_webdav", HomeKind::nginxWebDav, 1, 150},
                                           Store{"rclone_webdav", HomeKind::rcloneWebDav, 1, 150}),
                         [](const ::testing::TestParamInfo<Store>& info) { return info.param.name; });

}  // namespace
}  // namespace ombrel::sync
